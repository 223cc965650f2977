/*
 * Checks the time zone code of core/account: the calendar rules, the conversion from UTC to a
 * zone's clock, the records built from the system's zone database, and the choice shown to the
 * user. Small builders in unnamed namespaces make the rules, records and instants that the case
 * tables are written in. Tests of the rules run on records made by hand, so they don't depend on
 * the installed zone data, while those calling EnumTimeZones do. The later tests tie the parts
 * together: a year of converted samples is held against QTimeZone, and the start zone found from a
 * saved name is held against the choice made from the whole list.
 */
#include <gtest/gtest.h>

#include <QSet>
#include <QTimeZone>
#include <ostream>

#include "core/account/time_zones.h"
#include "qt_printers.h"

// Readable failures.
void PrintTo(const SystemTime &t, std::ostream *out)
{
    *out << "{y" << t.wYear << " m" << t.wMonth << " dow" << t.wDayOfWeek << " n" << t.wDay << " " << t.wHour << ":"
         << t.wMinute << ":" << t.wSecond << "}";
}

namespace
{
    // Marks the value as UTC, so the machine's own zone can't shift a test. The Daylight cases
    // also use it as a plain carrier for a clock reading.
    QDateTime utc(int year, int month, int day, int hour, int minute = 0, int second = 0)
    {
        return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
    }

    // A yearly rule: the n-th (5 = last) weekday of a month at a clock time.
    SystemTime rule(int month, int weekday, int n, int hour)
    {
        // Weekdays count from 0 for Sunday to 6 for Saturday, not 1 to 7 as in QDate. wYear is not
        // set here; fixedDate below sets it, and that is what tells a fixed date from a yearly
        // rule.
        SystemTime t;
        t.wMonth = quint16(month);
        t.wDayOfWeek = quint16(weekday);
        t.wDay = quint16(n);
        t.wHour = quint16(hour);
        return t;
    }

    // Biases are minutes to subtract from UTC to get the local clock, so zones east of Greenwich
    // are negative: 300 is GMT-05:00 and -330 is GMT+05:30. DaylightBias is added to Bias while
    // daylight time holds. With the default arguments the zone has no daylight rules at all.
    TimeZoneRecord zone(qint32 bias, qint32 daylightBias = 0, SystemTime daylight = {}, SystemTime standard = {})
    {
        TimeZoneRecord record;
        record.Bias = bias;
        record.DaylightBias = daylightBias;
        record.DaylightDate = daylight;
        record.StandardDate = standard;
        return record;
    }

    // The Windows data of "Eastern Standard Time" and "AUS Eastern Standard Time".
    const TimeZoneRecord eastern = zone(300, -60, rule(3, 0, 2, 2), rule(11, 0, 1, 2));
    // Daylight time runs over the new year here: it starts in October and ends in April, so the
    // start lies later in the year than the end. In that period the total bias is -600 - 60 = -660
    // minutes, which is 11 hours ahead of UTC.
    const TimeZoneRecord sydney = zone(-600, -60, rule(10, 0, 1, 2), rule(4, 0, 1, 3));

    // Fills in the two names alone, for tests that look records up by Display or Std and never
    // convert a time.
    TimeZoneRecord named(const QString &display, const QString &stdName)
    {
        TimeZoneRecord record;
        record.Display = display;
        record.Std = stdName;
        return record;
    }

    // Prints the clock reading without its offset. Two values for the same instant can print
    // differently, which is why the conversion test checks the text and the instant separately.
    QString wallClock(const QDateTime &local)
    {
        return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
}

// --- NthWeekdayOfMonth ---

struct NthCase
{
    // weekday is 0 for Sunday to 6 for Saturday; n is 1 to 4 for a counted weekday and 5 for the
    // last one in the month.
    int year, month, weekday, n;
    QDate expected;
};

class NthWeekday : public testing::TestWithParam<NthCase>
{
};

TEST_P(NthWeekday, FindsTheDayOfTheRule)
{
    const NthCase &c = GetParam();
    EXPECT_EQ(NthWeekdayOfMonth(c.year, c.month, c.weekday, c.n), c.expected);
}

// March 2011 begins on a Tuesday, so its Sundays are the 6th, 13th, 20th and 27th: n 2 gives the
// 13th, and n 5 has to fall back to the 27th. February 2012 begins on a Wednesday and has 29 days,
// so the 29th is a real fifth Wednesday. A month or weekday out of range must give a null date,
// not one that has rolled over into the next month or week.
INSTANTIATE_TEST_SUITE_P(
    KnownDates, NthWeekday,
    testing::Values(NthCase{2011, 3, 0, 2, QDate(2011, 3, 13)},  // US daylight start
                    NthCase{2011, 11, 0, 1, QDate(2011, 11, 6)}, // US standard start
                    NthCase{2011, 3, 0, 5, QDate(2011, 3, 27)},  // only four Sundays: 5 is the last
                    NthCase{2011, 10, 0, 5, QDate(2011, 10, 30)}, // five Sundays
                    NthCase{2012, 2, 3, 5, QDate(2012, 2, 29)},  // leap day is the last Wednesday
                    NthCase{2011, 2, 3, 5, QDate(2011, 2, 23)},
                    NthCase{2025, 12, 3, 5, QDate(2025, 12, 31)}, // the year's last day
                    NthCase{2025, 4, 6, 1, QDate(2025, 4, 5)},   // Saturday is 6
                    NthCase{2011, 13, 0, 1, QDate()},            // no such month
                    NthCase{2011, 3, 7, 1, QDate()}));           // no such weekday

// --- UtcToLocal and IsDaylightTime on the records' own rules ---

struct ConversionCase
{
    // Printed with a failure, because the generated test name holds just an index.
    const char *what;
    TimeZoneRecord zone;
    QDateTime utc;
    // The expected clock as wallClock prints it, without an offset.
    const char *local;
};

class Conversion : public testing::TestWithParam<ConversionCase>
{
};

TEST_P(Conversion, GivesTheWallClockOfTheZone)
{
    const ConversionCase &c = GetParam();
    const QDateTime local = UtcToLocal(c.utc, c.zone);
    // Catches a wrong offset. The comparison of instants below can't, since QDateTime compares the
    // moments and ignores how they are shown.
    EXPECT_EQ(wallClock(local), QLatin1String(c.local)) << c.what;
    // The result is the same instant, so it can be compared and formatted alike.
    EXPECT_EQ(local, c.utc) << c.what;
}

// The boundary cases follow from testing the clock of the daylight reckoning against the rules.
// For eastern at 06:00 UTC on 13 March that clock is 06:00 - 300 + 60 minutes = 02:00, equal to
// the rule and so not yet daylight: the result is 01:00. One second later it is 02:00:01, past the
// rule, and that reading is the result. In autumn 05:59:59 UTC gives 01:59:59, still daylight, and
// 06:00 reaches 02:00 and drops back to 01:00.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Conversion,
    testing::Values(
        ConversionCase{"India, no daylight", zone(-330), utc(2011, 4, 20, 14, 33, 53), "2011-04-20 20:03:53"},
        ConversionCase{"bias 0", zone(0), utc(2011, 4, 20, 14, 33, 53), "2011-04-20 14:33:53"},
        ConversionCase{"back over midnight", zone(300), utc(2011, 4, 20, 2), "2011-04-19 21:00:00"},
        ConversionCase{"forward over the year's end", zone(-330), utc(2011, 12, 31, 20), "2012-01-01 01:30:00"},
        ConversionCase{"north, summer", eastern, utc(2011, 7, 15, 16), "2011-07-15 12:00:00"},
        ConversionCase{"north, winter", eastern, utc(2011, 1, 15, 17), "2011-01-15 12:00:00"},
        // Daylight start, 2011-03-13 02:00 clock: equal is not daylight.
        ConversionCase{"north, at daylight start", eastern, utc(2011, 3, 13, 6), "2011-03-13 01:00:00"},
        ConversionCase{"north, after daylight start", eastern, utc(2011, 3, 13, 6, 0, 1), "2011-03-13 02:00:01"},
        // Standard start, 2011-11-06 02:00 clock.
        ConversionCase{"north, before standard start", eastern, utc(2011, 11, 6, 5, 59, 59), "2011-11-06 01:59:59"},
        ConversionCase{"north, at standard start", eastern, utc(2011, 11, 6, 6), "2011-11-06 01:00:00"},
        ConversionCase{"south, start of year", sydney, utc(2011, 1, 15, 0), "2011-01-15 11:00:00"},
        ConversionCase{"south, winter", sydney, utc(2011, 7, 15, 0), "2011-07-15 10:00:00"},
        ConversionCase{"south, end of year", sydney, utc(2011, 12, 31, 12), "2011-12-31 23:00:00"},
        // Standard start, 2011-04-03 03:00 clock; daylight start 2011-10-02 02:00.
        ConversionCase{"south, before standard start", sydney, utc(2011, 4, 2, 15, 59, 59), "2011-04-03 02:59:59"},
        ConversionCase{"south, at standard start", sydney, utc(2011, 4, 2, 16), "2011-04-03 02:00:00"},
        ConversionCase{"south, at daylight start", sydney, utc(2011, 10, 1, 15), "2011-10-02 01:00:00"},
        ConversionCase{"south, after daylight start", sydney, utc(2011, 10, 1, 16), "2011-10-02 03:00:00"}));

// GoogleTest registers the parameterized cases as EdgeCases/Conversion, so this plain test can
// have the suite name Conversion without mixing two fixture classes in one suite, which would fail
// at run time.
TEST(Conversion, TakesTheServiceSecondsFromNineteenSeventy)
{
    // Turns the instant into a count of seconds and adds it to the start of 1970. The start must
    // be UTC too, or the machine's offset would slip into the sum.
    const QDateTime start = QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC)
                                .addSecs(utc(2011, 4, 20, 14, 33, 53).toSecsSinceEpoch());
    // 14:33:53 plus 330 minutes is 20:03:53 on the same day.
    EXPECT_EQ(UtcToLocal(start, zone(-330)).toString(QStringLiteral("MM/dd/yyyy HH:mm:ss")),
              QStringLiteral("04/20/2011 20:03:53"));
}

struct DaylightCase
{
    const char *what;
    TimeZoneRecord zone;
    // A local clock reading, not an instant. Its date and time are held against the rules, and its
    // time spec must not matter.
    QDateTime clock;
    bool daylight;
};

class Daylight : public testing::TestWithParam<DaylightCase>
{
};

// Tests the decision alone, on a clock given directly, without the step from UTC that the
// Conversion cases include.
TEST_P(Daylight, FollowsTheRecordsRules)
{
    EXPECT_EQ(IsDaylightTime(GetParam().clock, GetParam().zone), GetParam().daylight) << GetParam().what;
}

namespace
{
    // A date with a year set names a day of the month in wDay, where a yearly rule has the number
    // of the weekday. The hour is not set, so the cases expect the change at midnight.
    SystemTime fixedDate(int month, int day)
    {
        SystemTime t;
        t.wYear = 2000; // any year: only month and day count
        t.wMonth = quint16(month);
        t.wDay = quint16(day);
        return t;
    }
}

// The start is exclusive: 15 March 00:00:00 is not daylight, and 00:00:01 is. The first case has
// an end rule but no start month, which must mean no daylight time even in July. In the last case
// month 13 gives no date; 1 December must still come out as not daylight, rather than being taken
// for a time after some start.
INSTANTIATE_TEST_SUITE_P(
    Rules, Daylight,
    testing::Values(
        DaylightCase{"no daylight month", zone(0, -60, SystemTime{}, rule(10, 0, 5, 2)), utc(2011, 7, 1, 0), false},
        DaylightCase{"fixed dates, inside", zone(0, -60, fixedDate(3, 15), fixedDate(9, 1)), utc(2011, 3, 15, 0, 0, 1),
                     true},
        DaylightCase{"fixed dates, at start", zone(0, -60, fixedDate(3, 15), fixedDate(9, 1)), utc(2011, 3, 15, 0),
                     false},
        DaylightCase{"fixed dates, after", zone(0, -60, fixedDate(3, 15), fixedDate(9, 1)), utc(2011, 9, 1, 0, 0, 1),
                     false},
        // The clock is read as it is, whatever offset the value carries.
        DaylightCase{"clock with an offset", eastern, QDateTime(QDate(2011, 7, 1), QTime(12, 0), Qt::OffsetFromUTC, -14400),
                     true},
        DaylightCase{"a rule of no calendar", zone(0, -60, rule(13, 0, 1, 2), rule(10, 0, 5, 2)), utc(2011, 12, 1, 0),
                     false}));

// --- Records built from the system database ---

struct RecordCase
{
    const char *ianaId;
    // The year whose rules the record is to hold. Changes of daylight time are set by law and
    // differ between years, so the expected dates are good for this year.
    int year;
    const char *std;
    const char *display;
    // Minutes with the sign opposite to the offset in display: 210 goes with GMT-03:30.
    qint32 bias;
    qint32 daylightBias;
    SystemTime daylightDate;
    SystemTime standardDate;
};

class BuiltRecord : public testing::TestWithParam<RecordCase>
{
};

// The same values as the Windows registry holds for these zones.
TEST_P(BuiltRecord, HasTheWindowsData)
{
    const RecordCase &c = GetParam();
    TimeZones zones;
    // Passing one id and a year keeps the result independent of the machine's zone and of today's
    // date.
    ASSERT_TRUE(EnumTimeZones(zones, {QByteArray(c.ianaId)}, c.year));
    // Must stop the test on failure, because front() below needs an element.
    ASSERT_EQ(zones.size(), 1);
    const TimeZoneRecord &record = zones.front();
    EXPECT_EQ(record.Std, QLatin1String(c.std));
    EXPECT_EQ(record.Display, QString::fromUtf8(c.display));
    EXPECT_EQ(record.Bias, c.bias);
    EXPECT_EQ(record.StandardBias, 0);
    EXPECT_EQ(record.DaylightBias, c.daylightBias);
    EXPECT_EQ(record.DaylightDate, c.daylightDate);
    EXPECT_EQ(record.StandardDate, c.standardDate);
}

// Rule hours are read on the clock in force just before the change. London therefore has 1 for the
// start and 2 for the end, though both changes happen at 01:00 UTC. The offset in the display name
// is the standard one, so Sydney shows +10:00 and not +11:00. A zone without daylight time has
// DaylightBias 0 and two empty dates, and UTC has no city in parentheses.
INSTANTIATE_TEST_SUITE_P(
    KnownZones, BuiltRecord,
    testing::Values(
        RecordCase{"Europe/London", 2011, "GMT Standard Time", "(GMT+00:00) GMT Standard Time (London)", 0, -60,
                   rule(3, 0, 5, 1), rule(10, 0, 5, 2)},
        RecordCase{"America/New_York", 2011, "Eastern Standard Time", "(GMT-05:00) Eastern Standard Time (New York)",
                   300, -60, rule(3, 0, 2, 2), rule(11, 0, 1, 2)},
        RecordCase{"Australia/Sydney", 2025, "AUS Eastern Standard Time",
                   "(GMT+10:00) AUS Eastern Standard Time (Sydney)", -600, -60, rule(10, 0, 1, 2), rule(4, 0, 1, 3)},
        // Known to Qt only under its alias Asia/Calcutta.
        RecordCase{"Asia/Kolkata", 2011, "India Standard Time", "(GMT+05:30) India Standard Time (Calcutta)", -330, 0,
                   SystemTime{}, SystemTime{}},
        RecordCase{"America/St_Johns", 2025, "Newfoundland Standard Time",
                   "(GMT-03:30) Newfoundland Standard Time (St Johns)", 210, -60, rule(3, 0, 2, 2), rule(11, 0, 1, 2)},
        RecordCase{"Etc/UTC", 2025, "UTC", "(GMT+00:00) UTC", 0, 0, SystemTime{}, SystemTime{}}));

// Eight ids give five records. London and Lisbon share one Windows zone, New York and Detroit
// share another, and the unknown Nowhere/Atlantis is dropped without making the call fail.
TEST(BuiltRecords, OneRecordPerWindowsZoneInRegistryOrder)
{
    TimeZones zones;
    ASSERT_TRUE(EnumTimeZones(zones,
                              {"Europe/London", "America/New_York", "Europe/Lisbon", "Asia/Kolkata", "America/Detroit",
                               "Australia/Sydney", "Asia/Kabul", "Nowhere/Atlantis"},
                              2011));
    QStringList stds;
    for (const TimeZoneRecord &record : zones)
        stds.append(record.Std);
    // Letter case ignored: "Afghanistan" before "AUS".
    EXPECT_EQ(stds, QStringList({QStringLiteral("Afghanistan Standard Time"), QStringLiteral("AUS Eastern Standard Time"),
                                 QStringLiteral("Eastern Standard Time"), QStringLiteral("GMT Standard Time"),
                                 QStringLiteral("India Standard Time")}));
}

// Error 4077 at start.
TEST(BuiltRecords, NoZoneDataIsFalseAndAnEmptyList)
{
    // The list starts with an entry so that the test can tell a cleared list from one left
    // untouched.
    TimeZones zones{named(QStringLiteral("(GMT+00:00) Left over"), QStringLiteral("Left over"))};
    EXPECT_FALSE(EnumTimeZones(zones, {}, 2011));
    EXPECT_TRUE(zones.isEmpty());
    // Filled again, since the first call has emptied it; otherwise the second check would pass
    // whatever the call did.
    zones.append(named(QStringLiteral("(GMT+00:00) Left over"), QStringLiteral("Left over")));
    // Ids of no zone, and Qt's own offset zones, which no Windows zone has.
    EXPECT_FALSE(EnumTimeZones(zones, {"Nowhere/Atlantis", "UTC+05:00", ""}, 2011));
    EXPECT_TRUE(zones.isEmpty());
}

// Uses the defaults of EnumTimeZones, so it covers the zones and rules of the machine it runs on,
// and failures can come from the installed zone data.
TEST(BuiltRecords, TheSystemHasEveryZoneOnceWithGmtStandardTimeAsTheDefault)
{
    TimeZones zones;
    ASSERT_TRUE(EnumTimeZones(zones));
    QSet<QString> displays;
    QSet<QString> stds;
    for (const TimeZoneRecord &record : zones)
    {
        displays.insert(record.Display);
        stds.insert(record.Std);
    }
    // Each entry of the list must lead back to its own zone.
    EXPECT_EQ(displays.size(), zones.size());
    // Both names serve as keys, and a lookup returns the first match. Two records with an equal
    // name would leave the second out of reach.
    EXPECT_EQ(stds.size(), zones.size());
    // Zones Qt knows only by aliases or "Etc/" names are there too.
    for (const char *std : {"India Standard Time", "Nepal Standard Time", "UTC", "Dateline Standard Time"})
        EXPECT_TRUE(stds.contains(QLatin1String(std))) << std;

    // The default zone is found by its standard name, while the setting holds the display name. An
    // empty saved name below must lead to the same record.
    const std::optional<TimeZoneRecord> gmt = findTimeZoneByStd(zones, defaultTimeZoneStd());
    ASSERT_TRUE(gmt.has_value());
    EXPECT_EQ(gmt->Display, QStringLiteral("(GMT+00:00) GMT Standard Time (London)"));
    EXPECT_EQ(prepareTimeZoneChoice(zones, QString()).TimeZone, gmt->Display);
}

// The records' rules, converted by the records alone, give the database's
// clock all year, but for the hour before daylight saving starts: there the
// clock of the daylight reckoning is already past the rule's standard-time
// start, as the conversion always had it.
class AgreesWithDatabase : public testing::TestWithParam<const char *>
{
};

// The database is asked for the offset at each sample, and the record has to reach the same offset
// from its two rules alone. Outside the hour before a daylight start the two must agree exactly.
TEST_P(AgreesWithDatabase, AllYearButTheHourBeforeDaylightStarts)
{
    const QTimeZone reference(GetParam());
    ASSERT_TRUE(reference.isValid());
    const int year = 2025;
    TimeZones zones;
    ASSERT_TRUE(EnumTimeZones(zones, {QByteArray(GetParam())}, year));
    // Holds a reference into zones, so the list must not change while record is in use. The check
    // above matters too: when the call returns false the list is empty.
    const TimeZoneRecord &record = zones.front();

    // A change into daylight time has a daylight offset other than zero; the change back to
    // standard time has zero and is left out. For Asia/Kolkata the list stays empty.
    QList<QDateTime> daylightStarts;
    for (const QTimeZone::OffsetData &change : reference.transitions(utc(year, 1, 1, 0), utc(year, 12, 31, 23)))
    {
        if (change.daylightTimeOffset != 0)
            daylightStarts.append(change.atUtc);
    }
    int inQuirkHour = 0;
    // Steps through the year in UTC. At its edges the local clock may already lie in the next year
    // or still in the previous one, so the rules are tried there as well.
    for (QDateTime t = utc(year, 1, 1, 0); t.date().year() == year; t = t.addSecs(15 * 60))
    {
        // Both ends are open. In New York in 2025 daylight time starts on 9 March at 07:00 UTC. At
        // 06:00 the daylight reckoning reads exactly 02:00, which does not count as daylight, and
        // at 07:00 the database has changed too, so both ends agree with it.
        const bool quirk = std::any_of(daylightStarts.cbegin(), daylightStarts.cend(),
                                       [&t](const QDateTime &start) { return t > start.addSecs(-3600) && t < start; });
        const QDateTime local = UtcToLocal(t, record);
        if (quirk)
        {
            ++inQuirkHour;
            // Within that hour the record is already an hour ahead: at 06:15 UTC it gives 02:15
            // where the database still has 01:15.
            EXPECT_EQ(local.offsetFromUtc(), reference.offsetFromUtc(t) + 3600) << qPrintable(t.toString(Qt::ISODate));
        }
        else
        {
            EXPECT_EQ(local.offsetFromUtc(), reference.offsetFromUtc(t)) << qPrintable(t.toString(Qt::ISODate));
        }
    }
    // Makes sure the special branch was really taken. A quarter-hour step puts three samples
    // between the ends, :15, :30 and :45 for a start on the full hour, and a zone without daylight
    // time must have none.
    EXPECT_EQ(inQuirkHour, daylightStarts.size() * 3); // samples of the open hour
}

// Covers both hemispheres, a zone without daylight time and one with a half-hour offset.
INSTANTIATE_TEST_SUITE_P(Zones, AgreesWithDatabase,
                         testing::Values("Europe/London", "America/New_York", "Australia/Sydney", "Asia/Kolkata",
                                         "America/St_Johns", "America/Santiago", "Pacific/Auckland", "Europe/Berlin"));

// --- The list and the choice ---

TEST(SortTimeZoneNames, ByWholeHoursKeepingTheOrderWithinAnHour)
{
    // The entries that share an hour are put in an order that sorting by minutes or by text would
    // change, so a sort that isn't stable or compares too much shows up.
    QStringList names{QStringLiteral("(GMT+05:45) Kathmandu"), QStringLiteral("(GMT-03:30) Newfoundland"),
                      QStringLiteral("(GMT+12:00) Fiji"),       QStringLiteral("(GMT) Greenwich Mean Time : London"),
                      QStringLiteral("(GMT+05:00) Tashkent"),   QStringLiteral("(GMT-03:00) Brasilia"),
                      QStringLiteral("(GMT-05:00) Eastern"),    QStringLiteral("(GMT+00:00) UTC"),
                      QStringLiteral("(GMT+05:30) India"),      QStringLiteral("(GMT-10:00) Hawaii")};
    SortTimeZoneNames(names);
    // Minutes don't count: 05:45, 05:00 and 05:30 all have hour 5 and stay as they were given.
    // -03:30 and -03:00 both count as -3. A name with a bare "(GMT)" counts as hour 0 and stays
    // ahead of UTC because it came first.
    EXPECT_EQ(names, QStringList({QStringLiteral("(GMT-10:00) Hawaii"), QStringLiteral("(GMT-05:00) Eastern"),
                                  QStringLiteral("(GMT-03:30) Newfoundland"), QStringLiteral("(GMT-03:00) Brasilia"),
                                  QStringLiteral("(GMT) Greenwich Mean Time : London"), QStringLiteral("(GMT+00:00) UTC"),
                                  QStringLiteral("(GMT+05:45) Kathmandu"), QStringLiteral("(GMT+05:00) Tashkent"),
                                  QStringLiteral("(GMT+05:30) India"), QStringLiteral("(GMT+12:00) Fiji")}));
}

namespace
{
    // In registry order; sorted, the list reads Eastern, GMT, Greenwich, India.
    TimeZones someZones()
    {
        // The tests below rely on positions: index 1 is the default zone that Choice removes, and
        // index 3 is the India record that gets a twin.
        return {named(QStringLiteral("(GMT-05:00) Eastern Standard Time"), QStringLiteral("Eastern Standard Time")),
                named(QStringLiteral("(GMT+00:00) GMT Standard Time (London)"), QStringLiteral("GMT Standard Time")),
                named(QStringLiteral("(GMT+00:00) Greenwich Standard Time"), QStringLiteral("Greenwich Standard Time")),
                named(QStringLiteral("(GMT+05:30) India Standard Time"), QStringLiteral("India Standard Time"))};
    }
}

// One start of the program with a given saved setting. The setting, the selected entry and the log
// lines are checked together because one call produces them all.
struct ChoiceCase
{
    const char *what;
    // False removes the default zone from the list, to show what is chosen without it.
    bool withGmt;
    // The display name from the settings; empty means that nothing has been saved yet.
    const char *saved;
    const char *timeZone; // the setting after the preparation
    const char *selected; // the name at the selected position
    // The exact lines in order; an empty list means that nothing may be logged.
    QStringList log;
};

class Choice : public testing::TestWithParam<ChoiceCase>
{
};

TEST_P(Choice, SelectsTheSavedZoneOrTheDefault)
{
    const ChoiceCase &c = GetParam();
    TimeZones zones = someZones();
    if (!c.withGmt)
        zones.removeAt(1);
    const TimeZoneChoice choice = prepareTimeZoneChoice(zones, QLatin1String(c.saved));
    EXPECT_EQ(choice.TimeZone, QLatin1String(c.timeZone)) << c.what;
    // Has to stop the test, since at() below needs a valid position.
    ASSERT_LT(choice.selected, choice.names.size()) << c.what;
    EXPECT_EQ(choice.names.at(choice.selected), QLatin1String(c.selected)) << c.what;
    EXPECT_EQ(choice.logLines, c.log) << c.what;

    // Selecting the entry takes its zone, and its name becomes TIME_ZONE.
    const std::optional<TimeZoneRecord> chosen = findTimeZoneByDisplay(zones, choice.names.at(choice.selected));
    ASSERT_TRUE(chosen.has_value()) << c.what;
    EXPECT_EQ(chosen->Display, QLatin1String(c.selected)) << c.what;
}

// The default zone counts only when nothing is saved. A saved name that is no longer in the list
// selects the first entry, Eastern, even though the GMT zone is there. On a first run the standard
// name is logged before the lookup result matters, so it appears without a GMT zone too, while the
// display name line needs a record that was found.
INSTANTIATE_TEST_SUITE_P(
    Cases, Choice,
    testing::Values(
        ChoiceCase{"first run", true, "", "(GMT+00:00) GMT Standard Time (London)",
                   "(GMT+00:00) GMT Standard Time (London)",
                   {QStringLiteral("System Time Zone Standard Name = GMT Standard Time"),
                    QStringLiteral("System Time Zone Display Name = (GMT+00:00) GMT Standard Time (London)")}},
        ChoiceCase{"first run, no GMT zone", false, "", "(GMT-05:00) Eastern Standard Time",
                   "(GMT-05:00) Eastern Standard Time",
                   {QStringLiteral("System Time Zone Standard Name = GMT Standard Time")}},
        ChoiceCase{"saved zone", true, "(GMT+05:30) India Standard Time", "(GMT+05:30) India Standard Time",
                   "(GMT+05:30) India Standard Time", {}},
        ChoiceCase{"saved zone gone", true, "(GMT+01:00) Paris", "(GMT-05:00) Eastern Standard Time",
                   "(GMT-05:00) Eastern Standard Time", {}}));

// The twin has the same Display as the India record but another Std, so Std tells which of the two
// was returned. A name without a record gives an empty optional.
TEST(Choice, TheFirstRecordOfTheNameIsTaken)
{
    TimeZones zones = someZones();
    TimeZoneRecord twin = zones[3];
    twin.Std = QStringLiteral("Twin");
    zones.append(twin);
    EXPECT_EQ(findTimeZoneByDisplay(zones, twin.Display)->Std, QStringLiteral("India Standard Time"));
    EXPECT_FALSE(findTimeZoneByDisplay(zones, QStringLiteral("(GMT+01:00) Paris")).has_value());
    EXPECT_FALSE(findTimeZoneByStd(zones, QStringLiteral("Romance Standard Time")).has_value());
}

// The start's zone from the saved choice alone: for every zone of the system
// and for the first run, what the whole list's choice gives.
TEST(StartTimeZone, AloneItIsWhatTheWholeListChooses)
{
    // Taken once and passed to both ways, so that they work with the same year's rules.
    const int year = QDate::currentDate().year();
    TimeZones zones;
    ASSERT_TRUE(EnumTimeZones(zones, systemTimeZoneIds(), year));
    // Starts with an empty name for the first run; the display names of all the zones follow.
    QStringList saved{QString()};
    for (const TimeZoneRecord &zone : zones)
        saved.append(zone.Display);
    // Ids with parentheses of their own are among them.
    EXPECT_TRUE(
        std::any_of(zones.cbegin(), zones.cend(), [](const TimeZoneRecord &zone) { return zone.Std.contains(u'('); }));
    for (const QString &timeZone : saved)
    {
        const TimeZoneChoice whole = prepareTimeZoneChoice(zones, timeZone);
        // Gets no list, just the name and the year, so it has to find the zone from the text. In a
        // Windows id that contains parentheses itself, the first "(" after the offset need not
        // begin the city.
        const std::optional<StartTimeZone> alone = startTimeZoneAlone(timeZone, year);
        ASSERT_TRUE(alone.has_value()) << timeZone.toStdString();
        EXPECT_EQ(alone->TimeZone, whole.TimeZone) << timeZone.toStdString();
        EXPECT_EQ(alone->logLines, whole.logLines) << timeZone.toStdString();
        // Compares the whole record, biases and rules included, so a record with the right names
        // but other rules fails.
        EXPECT_EQ(alone->selected, *findTimeZoneByDisplay(zones, whole.TimeZone)) << timeZone.toStdString();
    }
}

// A saved name no zone has now: only the whole list can tell what replaces it.
TEST(StartTimeZone, ASavedZoneThatIsGoneNeedsTheWholeList)
{
    const int year = QDate::currentDate().year();
    // Most entries differ from a current name in one part: the offset, the city or the Windows id.
    // Each part must therefore be checked against the record, and a known id isn't enough for a
    // match.
    const QString cases[] = {
        QStringLiteral("(GMT+01:00) Paris"),                         // an older program's name
        QStringLiteral("(GMT+07:00) GMT Standard Time (London)"),    // its offset has moved
        QStringLiteral("(GMT+00:00) GMT Standard Time (Greenwich)"), // its city has changed
        QStringLiteral("(GMT+00:00) Atlantis Standard Time"),        // no such Windows zone
        QStringLiteral("GMT Standard Time"),                         // a Windows id alone
    };
    // An empty optional tells the caller to build the whole list. Falling back to the default here
    // would differ from prepareTimeZoneChoice, which picks the first entry for a saved name it
    // can't find.
    for (const QString &timeZone : cases)
        EXPECT_FALSE(startTimeZoneAlone(timeZone, year).has_value()) << timeZone.toStdString();
}
