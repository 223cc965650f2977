// The dial and hang-up actions, the number field's keys, the clock and the
// hidden logging switch, over the scripted engine.
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "support/scripted_engine.h"
#include "support/telephony_harness.h"
#include "core/telephony/call_clock.h"
#include "core/telephony/dial_actions.h"
#include "test_support.h"

namespace
{
    class DialActionsTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // A registered line with two servers. The index counts from 1: with 2 the calls go to
            // "h:5060", the second entry.
            h.state.sip.bRegistered = true;
            h.state.sip.hInst = 1;
            h.state.sip.hLine = 2;
            h.state.sip.intSipServerIndex = 2;
            h.state.config.SipServers = {QStringLiteral("10.0.0.1:5060"), QStringLiteral("h:5060")};
            h.state.config.sCodec = QStringLiteral("g729 g723");
        }

        ScriptedEngine engine;
        TelephonyHarness h{engine};
        RecordingCallView &view = h.view;
        DialActions &dial = h.dial;
    };
}

TEST_F(DialActionsTest, DialsTheTrimmedNumberAtTheRegisteredServer)
{
    QStringList looked;
    // This lookup returns without suspending, so its answer is in place when click_call comes back
    // and the test needs no wait.
    dial.setRateLookup([&](const QString &number) -> QCoro::Task<std::optional<RateInfo>> {
        looked << number;
        co_return RateInfo{QStringLiteral("0.0200"), QStringLiteral("Ghana"), true};
    });
    view.numberField = QStringLiteral(" 12345 ");
    dial.click_call();
    // The first two fields of the entry are cut off, which leaves the address: the number without
    // its blanks, at the chosen server.
    EXPECT_EQ(engine.entries(QStringLiteral("sipxCallConnect")).first().section(u' ', 2), u"12345@h:5060");
    // The configured codecs keep their order, and audio/telephone-event is added behind them.
    EXPECT_TRUE(engine.journal.contains(u"sipxConfigSetAudioCodecByName g729 g723 audio/telephone-event"));
    EXPECT_EQ(view.status, u"Trying");
    EXPECT_EQ(h.state.call.sDialedNumber, u"12345");
    EXPECT_TRUE(h.state.call.bLineBusy);
    EXPECT_EQ(looked, QStringList{QStringLiteral("12345")});
    EXPECT_EQ(view.actions.last(), u"call info OUT");
    EXPECT_TRUE(h.logText().contains(QStringLiteral(":User Initiates Call At :12345\n")));
}

// A lookup answered after a later one began is dropped: the rate kept and
// the panel shown are the later call's.
TEST_F(DialActionsTest, ALookupOvertakenByALaterOneIsDropped)
{
    int asked = 0;
    dial.setRateLookup([&](const QString &) -> QCoro::Task<std::optional<RateInfo>> {
        const bool first = asked++ == 0;
        // Only the first lookup sleeps, for 300 ms. The second answers at once and so overtakes
        // it.
        if (first)
            co_await QCoro::sleepFor(std::chrono::milliseconds(300));
        co_return RateInfo{QStringLiteral("0.0100"), first ? QStringLiteral("First") : QStringLiteral("Second"), true};
    });
    view.numberField = QStringLiteral("5551111");
    dial.click_call();
    // Ends the first call while its lookup is still sleeping, so the second dial starts a new call
    // with the old answer yet to come.
    dial.Click_Hangup();
    view.numberField = QStringLiteral("5552222");
    dial.click_call();
    EXPECT_EQ(h.state.rate.sDestination, u"Second");
    EXPECT_EQ(view.actions.count(QStringLiteral("call info OUT")), 1);
    // Longer than the 300 ms sleep, so the late answer has arrived by the checks below. They must
    // find the same destination and still a single panel.
    waitFor([] { return false; }, 500);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(h.state.rate.sDestination, u"Second");
    EXPECT_EQ(view.actions.count(QStringLiteral("call info OUT")), 1);
}

TEST(EscapeSipUser, WhatSipCannotCarryIsEscaped)
{
    EXPECT_EQ(escapeSipUser(QStringLiteral("*123#")), u"*123%23");
    EXPECT_EQ(escapeSipUser(QStringLiteral("442071234567")), u"442071234567");
    EXPECT_EQ(escapeSipUser(QStringLiteral("a b<c>\u00e9%")), u"a%20b%3Cc%3E%C3%A9%25");
    // These marks pass unchanged; escaping "*" or "+" would alter numbers that people really dial.
    EXPECT_EQ(escapeSipUser(QStringLiteral("-_.!~*'()&=+$,;?/")), u"-_.!~*'()&=+$,;?/");
}

TEST_F(DialActionsTest, ShortNumbersEmptyFieldAndNoRegistration)
{
    int lookups = 0;
    dial.setRateLookup([&](const QString &) -> QCoro::Task<std::optional<RateInfo>> {
        ++lookups;
        co_return RateInfo{};
    });
    // Three characters are too few for a rate lookup, but the call itself is still placed.
    view.numberField = QStringLiteral("123");
    dial.click_call();
    EXPECT_EQ(lookups, 0) << "no rate for fewer than 4 characters";
    EXPECT_EQ(engine.entries(QStringLiteral("sipxCallConnect")).size(), 1);

    view.numberField.clear();
    dial.click_call();
    // An empty field gives the notice and must not leave the line marked busy, as no call follows.
    EXPECT_EQ(view.notices, QStringList{QStringLiteral("Please enter a number to dial.")});
    EXPECT_FALSE(h.state.call.bLineBusy);

    h.state.sip.bRegistered = false;
    view.numberField = QStringLiteral("5551234");
    dial.click_call();
    // Still the one connect from "123": without a registration nothing is sent to the engine.
    EXPECT_EQ(engine.entries(QStringLiteral("sipxCallConnect")).size(), 1);
    EXPECT_TRUE(h.state.call.bLineBusy);
}

TEST_F(DialActionsTest, HangUpWrapsUpThroughTheEngine)
{
    h.state.call.hCall = 9;
    h.state.call.bLineBusy = true;
    dial.Click_Hangup();
    EXPECT_FALSE(h.state.call.bLineBusy);
    EXPECT_TRUE(h.state.call.bCallActive);
    // The same pair as after a disconnect reported by the engine: reject, then destroy, on the
    // handle of the call.
    EXPECT_EQ(engine.entries(QStringLiteral("sipxCall")),
              (QStringList{QStringLiteral("sipxCallReject 9 403"), QStringLiteral("sipxCallDestroy 9")}));
}

TEST_F(DialActionsTest, DtmfOnlyInAConnectedCallPlacedHere)
{
    const struct
    {
        bool connected;
        bool incoming;
        // Tones need a call that is connected and was placed here; an answered incoming call does
        // not qualify.
        bool holds;
    } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto &c : cases)
    {
        h.state.call.bConnected = c.connected;
        h.state.call.bIncoming = c.incoming;
        EXPECT_EQ(dial.dtmfRuleHolds(), c.holds);
    }
    // The last row left the call unconnected, yet all four keys reach the engine: SendDtmf does
    // not ask dtmfRuleHolds itself, so that check is up to its caller.
    for (const char *key : {"5", "*", "#", "x"})
        dial.SendDtmf(QString::fromLatin1(key));
    // Digits go as their own value, "*" as 10 and "#" as 11. A character that is no phone key,
    // like "x", goes as 0.
    EXPECT_EQ(engine.entries(QStringLiteral("sipxSendDTMF")),
              (QStringList{QStringLiteral("sipxSendDTMF 5 5"), QStringLiteral("sipxSendDTMF 10 10"),
                           QStringLiteral("sipxSendDTMF 11 11"), QStringLiteral("sipxSendDTMF 0 0")}));
}

TEST(numberKeyAction, EachKindOfKey)
{
    const struct
    {
        char key;
        bool busy;
        bool dtmf;
        bool held;
        bool discard, notice, dial, hangUp, sendDtmf;
        const char *tone;
    } cases[] = {
        {'7', false, false, false, false, false, false, false, false, "Tone7.wav"},
        {'7', true, true, false, false, false, false, false, true, "Tone7.wav"},
        {'*', false, false, false, false, false, false, false, false, "Tonestar.wav"},
        {'#', true, true, false, false, false, false, false, true, "Tonepnd.wav"},
        {'a', false, false, false, true, true, false, false, false, ""},
        {'\x16', false, false, false, true, true, false, false, false, ""}, // Ctrl+V
        {'\b', false, false, false, false, false, false, false, false, ""},
        {'\r', false, false, false, true, false, true, false, false, ""},
        {'\r', true, false, false, true, false, false, true, false, ""},
        {'\x1b', false, false, false, true, false, false, false, false, ""},
        {'\x1b', true, false, false, true, false, false, true, false, ""},
        // Held down, Enter and Escape act once; a held digit goes on typing.
        {'\r', false, false, true, true, false, false, false, false, ""},
        {'\r', true, false, true, true, false, false, false, false, ""},
        {'\x1b', true, false, true, true, false, false, false, false, ""},
        {'5', true, true, true, false, false, false, false, true, "Tone5.wav"},
    };
    for (const auto &c : cases)
    {
        const NumberKeyAction action = numberKeyAction(QChar::fromLatin1(c.key), c.busy, c.dtmf, c.held);
        SCOPED_TRACE(testing::Message() << int(c.key) << (c.busy ? " busy" : "") << (c.held ? " held" : ""));
        EXPECT_EQ(action.discard, c.discard);
        EXPECT_EQ(action.notice, c.notice);
        EXPECT_EQ(action.dial, c.dial);
        EXPECT_EQ(action.hangUp, c.hangUp);
        EXPECT_EQ(action.sendDtmf, c.sendDtmf);
        EXPECT_EQ(action.toneFile, QString::fromLatin1(c.tone));
    }
}

TEST(CallClock, RollsOver)
{
    // Seconds and minutes carry at 60. Hours do not wrap, so 99:59:59 goes on to 100:00:00, and
    // blanks around the text are ignored.
    const struct
    {
        const char *now;
        const char *next;
    } cases[] = {{"00:00:00", "00:00:01"}, {"00:00:59", "00:01:00"}, {"00:59:59", "01:00:00"},
                 {" 09:59:59 ", "10:00:00"}, {"99:59:59", "100:00:00"}};
    for (const auto &c : cases)
        EXPECT_EQ(nextClockText(QString::fromLatin1(c.now)), QString::fromLatin1(c.next)) << c.now;
}

TEST(LoggingSwitch, FourStarsBeepAndTheCodeToggles)
{
    // Passed in and changed in place: the code flips it between "0" and "1", the values that the
    // log's debug setting uses.
    QString debug = QStringLiteral("0");
    EXPECT_EQ(checkLoggingSwitch(QStringLiteral("***"), debug), LoggingSwitch::Nothing);
    // The beep comes at exactly four stars. Fewer stars, or more characters behind them, give
    // Nothing until the code is complete.
    EXPECT_EQ(checkLoggingSwitch(QStringLiteral("****"), debug), LoggingSwitch::Beep);
    EXPECT_EQ(checkLoggingSwitch(QStringLiteral("****123"), debug), LoggingSwitch::Nothing);
    EXPECT_EQ(checkLoggingSwitch(QStringLiteral("****123#"), debug), LoggingSwitch::TurnedOn);
    EXPECT_EQ(debug, u"1");
    EXPECT_EQ(checkLoggingSwitch(QStringLiteral("****123#"), debug), LoggingSwitch::TurnedOff);
    EXPECT_EQ(debug, u"0");
    // The text has to match as a whole; the same characters with a digit between the stars do not
    // switch anything.
    EXPECT_EQ(checkLoggingSwitch(QStringLiteral("*1****23#"), debug), LoggingSwitch::Nothing);
    EXPECT_EQ(debug, u"0");
}
