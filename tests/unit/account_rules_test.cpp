// The account pages' rules that need no server: which numbers are looked up,
// how the last call's duration and delay read, how a history row is laid out.
#include <gtest/gtest.h>

#include "core/account/call_history.h"
#include "core/account/last_call_detail.h"
#include "core/account/rate_lookup.h"
#include "core/account/time_zones.h"
#include "support/fixed_zones.h"
#include "test_support.h"

using namespace fixed_zones;

TEST(CallHistoryRow, EachValueByItsPosition)
{
    const TimeZoneRecord gmt = zoneWithBias(0, "(GMT) Greenwich");
    const TimeZoneRecord india = zoneWithBias(-330, "(GMT+05:30) India");
    const struct
    {
        QStringList values;
        const TimeZoneRecord &zone;
        QStringList row;
    } cases[] = {
        {{QString::number(aprilCall), QStringLiteral("65"), QStringLiteral("442071234567"), QStringLiteral("UK"),
          QStringLiteral("0.05")},
         gmt,
         {QStringLiteral("04/20/2011"), QStringLiteral("14:33:53"), QStringLiteral("00:01:05"), QStringLiteral("442071234567"),
          QStringLiteral("UK"), QStringLiteral("0.05")}},
        {{QString::number(aprilCall), QString()}, india, {QStringLiteral("04/20/2011"), QStringLiteral("20:03:53"), QStringLiteral("NA")}},
        // An empty start keeps the later values in their own columns; what is
        // no number is shown as it came; extra values are kept.
        {{QString(), QStringLiteral("x5"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")},
         gmt,
         {QString(), QString(), QStringLiteral("x5"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
          QStringLiteral("4")}},
        {{QStringLiteral("yesterday")}, gmt, {QStringLiteral("yesterday"), QString()}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(callHistoryRow(c.values, c.zone), c.row) << c.values.join(u'|').toStdString();
}

TEST(RateLookupRules, OnlyNumbersOfFourCharactersOrMoreAreLookedUp)
{
    const struct
    {
        const char *number;
        bool wanted;
    } cases[] = {{"", false}, {"123", false}, {"  123  ", false}, {"1234", true}, {" 12 4 ", true}};
    for (const auto &c : cases)
        EXPECT_EQ(rateLookupWanted(QString::fromLatin1(c.number)), c.wanted) << '"' << c.number << '"';
}

TEST(LastCallDetailRules, DurationIsTheTimeOfDayReached)
{
    const struct
    {
        qint64 seconds;
        const char *text;
    } cases[] = {{0, "00:00:00"},         {59, "00:00:59"},      {3725, "01:02:05"}, {86399, "23:59:59"},
                 {86400, "00:00:00"},     {90000, "01:00:00"},   {-5, "23:59:55"},   {360000, "04:00:00"}};
    for (const auto &c : cases)
        EXPECT_EQ(lastCallDurationText(c.seconds), QLatin1String(c.text)) << c.seconds;
}

// 0 would spin the window thread while a call holds the fetch back.
TEST(LastCallDetailRules, DelayIsBoundedToWhatTheTimerTakes)
{
    const struct
    {
        qint32 seconds;
        int milliseconds;
    } cases[] = {{-1, 5000}, {0, 5000}, {1, 1000}, {5, 5000}, {65, 65000}, {66, 5000}, {600, 5000}};
    for (const auto &c : cases)
        EXPECT_EQ(lastCallTimerInterval(c.seconds), c.milliseconds) << c.seconds;
}
