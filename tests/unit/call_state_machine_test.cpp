// The call state machine over the scripted engine: what a real peer cannot
// easily produce, and every status text of a call.
#include <gtest/gtest.h>
#include <stdexcept>

#include "support/scripted_engine.h"
#include "support/telephony_harness.h"
#include "core/telephony/cause_text.h"
#include "test_support.h"

namespace
{
    // Drives the call state machine without a network. Each test queues engine events, ticks the
    // pump and reads what the recording view, the call state, the engine's journal and the log
    // then hold.
    class CallStateMachineTest : public testing::Test
    {
    protected:
        // The dial action's part: a call being placed.
        void placeCall(const QString &number)
        {
            // The handle 7 is the one to look for later: "sipxCallReject 7 403" is this call being
            // closed, and a hCall that is still 7 shows that a second caller did not replace it.
            CallState &call = h.state.call;
            call.bLineBusy = true;
            call.sDialedNumber = number;
            call.hCall = 7;
            h.view.numberField = number;
        }

        // One event, one tick: when this returns, the event has been handled and its effects can
        // be checked. Tests that need several events in one tick queue them on the engine
        // themselves.
        void deliver(int code, int cause = 0)
        {
            engine.queueEvent(code, cause);
            h.pump.tick();
        }

        // The order of these three members matters, as they are built from top to bottom: the
        // harness takes the engine, and call is bound to the state inside the harness.
        ScriptedEngine engine;
        TelephonyHarness h{engine};
        CallState &call = h.state.call;
    };
}

TEST(CauseText, EveryKnownCauseAndNothingElse)
{
    // The summary is the text up to the comma: cause 10 loses ",CAUSE_NETWORK_ERROR", while the
    // text of cause 0 has no such tail and comes back whole.
    EXPECT_EQ(CauseText(10), u"Unable to contact server (4037),CAUSE_NETWORK_ERROR");
    EXPECT_EQ(causeSummary(10), u"Unable to contact server (4037)");
    EXPECT_EQ(CauseText(0), u"No response from server (4033)");
    EXPECT_EQ(causeSummary(0), u"No response from server (4033)");
    EXPECT_EQ(CauseText(1), u"CAUSE_NORMAL");
    EXPECT_EQ(CauseText(LineCause::refused), u"Invalid username or password (4003)");
    EXPECT_EQ(CauseText(4001), u"No response from server (4001)");
    // A cause that is not known, a negative one included, gives an empty text, never a
    // placeholder. The disconnect handling relies on this to leave the status as it was.
    for (int unknown : {44, -1, 30, 2, 6, 11})
        EXPECT_EQ(CauseText(unknown), QString()) << unknown;
}

TEST_F(CallStateMachineTest, OutboundCallThatConnectsAndEndsNormally)
{
    // The delay has to outlast the checks below, so that the last call detail is still due when
    // they ask for it.
    h.state.config.intLastCallDelay = 5;
    placeCall(QStringLiteral("442071234567"));
    deliver(EngineEvent::trying);
    EXPECT_EQ(h.view.status, u"Trying");
    deliver(EngineEvent::ringing);
    EXPECT_EQ(h.view.status, u"Ringing");
    deliver(EngineEvent::connected);
    EXPECT_EQ(h.view.status, u"Connected to: 442071234567");
    EXPECT_TRUE(call.bConnected && call.bCallActive && call.bLineBusy);
    EXPECT_TRUE(h.machine.clock().isRunning());

    // Set by hand so that the zero expected after the disconnect comes from the wrap-up, not from
    // a clock that had no time to tick.
    call.intCallSeconds = 65; // the clock ran
    deliver(EngineEvent::disconnected, 1);
    EXPECT_EQ(h.view.status, u"Disconnected. Getting last call data");
    EXPECT_EQ(h.view.cues, QStringList{QStringLiteral("Hangup.wav")});
    EXPECT_FALSE(h.machine.clock().isRunning());
    EXPECT_TRUE(h.view.waitVisible);
    EXPECT_TRUE(h.machine.lastCallDetailDue());
    // The whole list is compared: the handle is rejected first and destroyed second, each once,
    // even though the disconnect was reported by the engine and not asked for here.
    EXPECT_EQ(engine.entries(QStringLiteral("sipxCall")),
              (QStringList{QStringLiteral("sipxCallReject 7 403"), QStringLiteral("sipxCallDestroy 7")}));
    // All four flags have to fall together. One left standing would make the next call look busy,
    // connected or incoming from its start.
    EXPECT_FALSE(call.bLineBusy || call.bConnected || call.bCallActive || call.bIncoming);
    EXPECT_EQ(call.intCallSeconds, 0);
    const QString log = h.logText();
    EXPECT_TRUE(log.contains(QStringLiteral(":Ringing At : 442071234567\n")));
    EXPECT_TRUE(log.contains(QStringLiteral(":Connected To:442071234567\n")));
    EXPECT_TRUE(log.contains(QStringLiteral(":Call Disconnected, Cause = CAUSE_NORMAL\n")));
    // A rule of 77 dashes closes the call's entries in the log, written behind a colon like the
    // other lines.
    EXPECT_TRUE(log.contains(u':' + QString(77, u'-') + u'\n'));
}

TEST_F(CallStateMachineTest, FailuresWhileRingingLeaveTheClockAndPanelAlone)
{
    // Each row is a call that rings and then fails before it connects, with the status the user is
    // left with.
    const struct
    {
        int cause;
        const char *status;
    } cases[] = {
        {8, "Call Failed: Unable to contact server (4035)"},
        {0, "Call Failed: No response from server (4033)"},
        {7, "Call Failed: Unable to contact server (4034)"},
        {5, "Ringing"}, // a cause without text leaves the status as it was
    };
    for (const auto &c : cases)
    {
        // The harness lives through all four rows, so the recorded lists are emptied for the exact
        // comparisons below. The status needs no reset: the ringing event sets it to "Ringing"
        // again, which is why cause 5 ends there and not on the text of cause 7.
        h.view.actions.clear();
        h.view.cues.clear();
        placeCall(QStringLiteral("123"));
        deliver(EngineEvent::ringing);
        deliver(EngineEvent::disconnected, c.cause);
        EXPECT_EQ(h.view.status, QString::fromLatin1(c.status)) << c.cause;
        EXPECT_EQ(h.view.cues, QStringList{QStringLiteral("Hangup.wav")});
        // The full list is compared, so the dial button must be the one action recorded. A call
        // that never connected has no clock to stop and no last call detail to fetch.
        EXPECT_EQ(h.view.actions, QStringList{QStringLiteral("dial button")}) << c.cause;
        EXPECT_FALSE(h.machine.lastCallDetailDue());
        EXPECT_FALSE(call.bLineBusy);
    }
    // This line comes from cause 5: its empty text leaves nothing between "Cause = " and the
    // line's end, but the disconnect is still logged.
    EXPECT_TRUE(h.logText().contains(QStringLiteral(":Call Disconnected, Cause = \n")));
}

TEST_F(CallStateMachineTest, RingingAfterConnectedChangesNothing)
{
    placeCall(QStringLiteral("5551234"));
    deliver(EngineEvent::connected);
    // Ringing arrives late here. Handled as usual, it would put "Ringing" over the number of a
    // call in which people are already talking.
    deliver(EngineEvent::ringing);
    EXPECT_EQ(h.view.status, u"Connected to: 5551234");
}

TEST_F(CallStateMachineTest, IncomingCallRingsAndTheCallersHangUpClosesTheWindow)
{
    // ring() gives the engine the handle and address of the caller, so it has to come before the
    // incoming event that makes the state machine ask for them.
    engine.ring(31, QStringLiteral("\"Alice Example\" <sip:2001@127.0.0.1:5070>"));
    deliver(EngineEvent::incoming);
    EXPECT_EQ(call.hCall, 31);
    // The trailing space belongs to the result: the name is what stands before the "<" with its
    // quotes taken out, and the blank after the closing quote stays. The log lines and the notice
    // carry it too.
    EXPECT_EQ(call.sCallerId, u"Alice Example ");
    EXPECT_TRUE(call.bLineBusy && call.bIncoming && call.bCallActive);
    EXPECT_EQ(h.view.cues, QStringList{QStringLiteral("ringing.wav")});
    EXPECT_TRUE(h.view.actions.contains(u"restore"));
    EXPECT_TRUE(h.view.incomingWindowOpen);

    // The caller gives up before anyone answers. The window and the ringing must end with the
    // event, and no last call detail falls due because nothing was connected.
    deliver(EngineEvent::disconnected, 29);
    EXPECT_FALSE(h.view.incomingWindowOpen);
    EXPECT_FALSE(h.machine.lastCallDetailDue());
    EXPECT_FALSE(h.machine.incomingCall().isRinging());
    EXPECT_FALSE(call.bLineBusy || call.bIncoming || call.bCallActive);
}

TEST_F(CallStateMachineTest, AnAcceptedIncomingCallIsAnsweredAndConnects)
{
    engine.ring(32, QStringLiteral("<sip:2002@127.0.0.1>"));
    deliver(EngineEvent::incoming);
    ASSERT_TRUE(h.view.incomingWindowOpen);
    // The user's Accept, then the engine's connect, each in its own turn.
    h.machine.incomingCall().accept();
    EXPECT_TRUE(engine.journal.contains(QStringLiteral("sipxCallAnswer 32")));
    // The window closes on the accept itself and does not wait for the engine's connected event,
    // which is delivered only below.
    EXPECT_FALSE(h.view.incomingWindowOpen);
    EXPECT_TRUE(h.view.actions.contains(u"hang-up button"));
    deliver(EngineEvent::connected);
    // The address has no display name, so its user part 2002 is shown. No number was dialled in
    // this test that could have been shown instead.
    EXPECT_EQ(h.view.status, u"Connected to: 2002");
    EXPECT_TRUE(h.view.actions.contains(u"call info IN"));
    // bIncoming stays set for the whole of an answered call. It is what tells this call from one
    // placed here once both are connected.
    EXPECT_TRUE(call.bIncoming && call.bConnected);
    EXPECT_TRUE(h.machine.clock().isRunning());
}

TEST_F(CallStateMachineTest, TheClockCountsTheConnectedCallAndStartsAgainAtZero)
{
    // 20 ms stand for a second. Every tick counts one second and shows one
    // more than the panel shows.
    h.machine.clock().setTimings(20);
    placeCall(QStringLiteral("5551234"));
    deliver(EngineEvent::connected);
    // More ticks may arrive before the wait ends, so only the first two texts are compared by
    // value and the rest by count.
    ASSERT_TRUE(waitFor([&] { return h.view.durations.size() >= 2; }, 3000));
    EXPECT_EQ(h.view.durations.mid(0, 2), (QStringList{QStringLiteral("00:00:01"), QStringLiteral("00:00:02")}));
    // The seconds and the display move in the same tick, so the number of texts shown equals the
    // seconds counted.
    EXPECT_EQ(call.intCallSeconds, h.view.durations.size());
    deliver(EngineEvent::disconnected, 1);
    EXPECT_EQ(call.intCallSeconds, 0);

    // The next call's panel shows "00:00:00" again; a rate lookup that ends
    // after the connect fills the panel anew: the display starts again from
    // zero while the seconds go on.
    h.view.durations.clear();
    h.view.durationLabel = QStringLiteral("00:00:00");
    placeCall(QStringLiteral("5551234"));
    deliver(EngineEvent::connected);
    ASSERT_TRUE(waitFor([&] { return !h.view.durations.isEmpty(); }, 2000));
    EXPECT_EQ(h.view.durations.first(), u"00:00:01");
    // Fills the panel again in the middle of the call. The clock works from the text on the panel,
    // so the next text is "00:00:01" once more, while intCallSeconds is kept apart and is not
    // reset.
    h.view.showCallInfo(CallDirection::Outgoing);
    // The size before the wait is the index of the first text shown after the refill.
    const qsizetype beforeRefill = h.view.durations.size();
    ASSERT_TRUE(waitFor([&] { return h.view.durations.size() > beforeRefill; }, 2000));
    EXPECT_EQ(h.view.durations[beforeRefill], u"00:00:01");
    // The list was emptied before this call and holds the texts from both sides of the refill.
    // With one tick before it and one after, it reads "00:00:01", "00:00:01" and the seconds are
    // 2.
    EXPECT_EQ(call.intCallSeconds, h.view.durations.size());
}

TEST_F(CallStateMachineTest, AnIncomingCallIsAcceptedRefusedOrMissed)
{
    const struct
    {
        const char *label;
        std::function<void(IncomingCall &)> answer; // none: nobody answers
        const char *engineCall;
        // Only an accepted call keeps bIncoming; refusing a call and letting it ring out both
        // clear it.
        bool stillIncoming;
        bool hangUpButton;
        bool missedLine;
    } cases[] = {
        {"accepted", [](IncomingCall &c) { c.accept(); }, "sipxCallAnswer 50", true, true, false},
        {"refused", [](IncomingCall &c) { c.reject(); }, "sipxCallReject 50 403", false, false, false},
        {"missed", nullptr, "sipxCallReject 50 403", false, false, true},
    };
    for (const auto &c : cases)
    {
        // A new harness for each row keeps view, state and log apart, so a missed line or a button
        // from one row cannot satisfy the next.
        TelephonyHarness fresh{engine};
        // The engine is shared by the rows, and "refused" and "missed" expect the same
        // "sipxCallReject 50 403". Without this, the entry of the one would pass for the other.
        engine.journal.clear();
        IncomingCall &incoming = fresh.machine.incomingCall();
        // Fifteen 20 ms steps stand for the 15 seconds; the ring every 50 ms.
        incoming.setTimings(50, 20);
        engine.ring(50, QStringLiteral("\"Alice Example\" <sip:2001@127.0.0.1>"));
        engine.queueEvent(EngineEvent::incoming);
        fresh.pump.tick();
        ASSERT_TRUE(fresh.view.incomingWindowOpen) << c.label;
        EXPECT_TRUE(incoming.isRinging()) << c.label;
        // An empty std::function tests as false, so the "missed" row lands in the wait and the
        // ringing has to run out by itself.
        if (c.answer)
            c.answer(incoming);
        else
            EXPECT_TRUE(waitFor([&] { return !fresh.view.incomingWindowOpen; }, 3000)) << c.label;

        EXPECT_FALSE(fresh.view.incomingWindowOpen) << c.label;
        EXPECT_FALSE(incoming.isRinging()) << c.label;
        EXPECT_TRUE(engine.journal.contains(QString::fromLatin1(c.engineCall))) << c.label;
        EXPECT_EQ(fresh.state.call.bIncoming, c.stillIncoming) << c.label;
        EXPECT_EQ(fresh.view.actions.contains(u"hang-up button"), c.hangUpButton) << c.label;
        EXPECT_EQ(fresh.logText().contains(QStringLiteral(":Missed Call From - Alice Example \n")), c.missedLine)
            << c.label;
        if (c.missedLine)
        {
            // Fifteen steps of 20 ms make about 300 ms of waiting, and a ring every 50 ms fits
            // into that several times. More than one cue proves that the ring repeats.
            EXPECT_GT(fresh.view.cues.count(QStringLiteral("ringing.wav")), 1) << "it rang while it waited";
        }
    }
}

namespace
{
    // What the desktop's notice was told, in order.
    class RecordingWatcher final : public IncomingCallWatcher
    {
    public:
        // Each call becomes one string, its kind and then the caller, so a single list comparison
        // checks kind, argument, order and number of calls.
        void ringing(const QString &caller) override { heard << QStringLiteral("ringing ") + caller; }
        void settled() override { heard << QStringLiteral("settled"); }
        void missed(const QString &caller) override { heard << QStringLiteral("missed ") + caller; }
        void missedWhileBusy(const QString &caller) override { heard << QStringLiteral("busy ") + caller; }
        QStringList heard;
    };
}

TEST_F(CallStateMachineTest, AnUnansweredCallNamesItsCallerAndEveryEndReachesTheNotice)
{
    const struct
    {
        const char *label;
        // What happens between the incoming event and the engine's disconnect. It is empty for the
        // caller who gave up, because there the disconnect itself ends the ringing.
        std::function<void(TelephonyHarness &, ScriptedEngine &)> end;
        const char *status; // after the engine's end of the call
        QStringList heard;
    } cases[] = {
        {"rang out", [](TelephonyHarness &t, ScriptedEngine &) { waitFor([&] { return !t.view.incomingWindowOpen; }, 3000); },
         "Missed call from 2001", {QStringLiteral("ringing 2001"), QStringLiteral("missed 2001")}},
        {"caller gave up", [](TelephonyHarness &, ScriptedEngine &) {}, "Missed call from 2001",
         {QStringLiteral("ringing 2001"), QStringLiteral("missed 2001")}},
        {"refused", [](TelephonyHarness &t, ScriptedEngine &) { t.machine.incomingCall().reject(); }, "Disconnected",
         {QStringLiteral("ringing 2001"), QStringLiteral("settled")}},
        {"refused twice", [](TelephonyHarness &t, ScriptedEngine &) {
             t.machine.incomingCall().reject();
             // The call is settled by now, so this accept must do nothing: the watcher hears
             // "settled" once and no "sipxCallAnswer 60" reaches the journal.
             t.machine.incomingCall().accept(); // a late button on the notice
         }, "Disconnected", {QStringLiteral("ringing 2001"), QStringLiteral("settled")}},
    };
    for (const auto &c : cases)
    {
        TelephonyHarness fresh{engine};
        RecordingWatcher watcher;
        // The watcher has to be in place before the tick that handles the incoming event, or it
        // would not hear "ringing".
        fresh.machine.incomingCall().setWatcher(&watcher);
        fresh.machine.incomingCall().setTimings(50, 20);
        engine.journal.clear();
        engine.ring(60, QStringLiteral("sip:2001@127.0.0.1:34567"));
        engine.queueEvent(EngineEvent::incoming);
        fresh.pump.tick();
        c.end(fresh, engine);
        // Every row ends with the same event and cause, so the status can differ only by how the
        // ringing ended: missed with the caller's name, or plainly "Disconnected" after a refusal.
        // A call that rang out is not reported missed a second time here.
        engine.queueEvent(EngineEvent::disconnected, 1);
        fresh.pump.tick();
        EXPECT_EQ(fresh.view.status, QString::fromLatin1(c.status)) << c.label;
        EXPECT_EQ(watcher.heard, c.heard) << c.label;
        EXPECT_FALSE(engine.journal.contains(QStringLiteral("sipxCallAnswer 60"))) << c.label;
        EXPECT_FALSE(fresh.view.incomingWindowOpen) << c.label;
    }

    // Busy: the notice hears of the caller refused at once; the call's status stays.
    RecordingWatcher watcher;
    h.machine.incomingCall().setWatcher(&watcher);
    placeCall(QStringLiteral("4420"));
    deliver(EngineEvent::ringing);
    engine.ring(41, QStringLiteral("\"Bob\" <sip:3003@127.0.0.1>"));
    deliver(EngineEvent::incoming);
    // The refused caller brings a single message: no "ringing" goes before it and no "settled"
    // follows, as no window was opened for this call.
    EXPECT_EQ(watcher.heard, QStringList{QStringLiteral("busy Bob ")});
    EXPECT_EQ(h.view.status, u"Ringing");
}

TEST_F(CallStateMachineTest, SecondIncomingCallWhileBusyIsRefusedAndTheFirstKeepsItsHandle)
{
    placeCall(QStringLiteral("4420"));
    deliver(EngineEvent::ringing);
    engine.ring(40, QStringLiteral("\"Bob\" <sip:3003@127.0.0.1>"));
    deliver(EngineEvent::incoming);
    // Both entries name handle 40. The call under way, handle 7, must not appear, or refusing the
    // second caller would end the first conversation.
    EXPECT_EQ(engine.entries(QStringLiteral("sipxCall")),
              (QStringList{QStringLiteral("sipxCallReject 40 403"), QStringLiteral("sipxCallDestroy 40")}));
    // Had the new handle been stored here, a later hang-up would act on call 40, already
    // destroyed, and leave call 7 open.
    EXPECT_EQ(call.hCall, 7);
    EXPECT_FALSE(call.bIncoming);
    EXPECT_FALSE(h.view.incomingWindowOpen);
    EXPECT_EQ(h.view.status, u"Ringing");
    EXPECT_TRUE(h.logText().contains(QStringLiteral(":Missed Call From - Bob \n")));

    // The first call still has to work after the refusal: it connects and shows the number
    // dialled, not Bob's.
    deliver(EngineEvent::connected);
    EXPECT_EQ(h.view.status, u"Connected to: 4420");
}

TEST_F(CallStateMachineTest, QueuedEventsAreHandledTogetherInOrderAndOversizedEventsDropped)
{
    placeCall(QStringLiteral("777"));
    // Both events wait in the queue before the single tick, which has to empty it. "Ringing" as
    // the final status shows that the later event was handled last.
    engine.queueEvent(EngineEvent::trying);
    engine.queueEvent(EngineEvent::ringing);
    h.pump.tick();
    EXPECT_EQ(engine.pendingEvents(), 0);
    EXPECT_EQ(h.view.status, u"Ringing");
    const QString log = h.logText();
    EXPECT_LT(log.indexOf(QStringLiteral("intCode = 2500")), log.indexOf(QStringLiteral("intCode = 3000")));
    // The comparison above needs this one: indexOf gives -1 for a missing line, and -1 lies before
    // every position, so a lost first event would pass as being in order.
    EXPECT_NE(log.indexOf(QStringLiteral("intCode = 2500")), -1);

    // One event has an oversized code, the other a valid code with an oversized cause. Both leave
    // the queue unhandled, so the disconnect does not end the call and the line stays busy.
    engine.queueEvent(70000, 0);
    engine.queueEvent(EngineEvent::disconnected, 40000);
    h.pump.tick();
    EXPECT_EQ(engine.pendingEvents(), 0);
    EXPECT_EQ(h.view.status, u"Ringing");
    EXPECT_TRUE(call.bLineBusy);
}

TEST_F(CallStateMachineTest, TheLastCallDetailWaitsWhileANewCallIsUnderWay)
{
    // No last call server: the fetch fails at once with the walk's code.
    h.state.config.intLastCallDelay = 1;
    placeCall(QStringLiteral("442071234567"));
    deliver(EngineEvent::connected);
    call.intCallSeconds = 3;
    deliver(EngineEvent::disconnected, 1);
    ASSERT_TRUE(h.machine.lastCallDetailDue());

    placeCall(QStringLiteral("5551234")); // dialled before the tick
    deliver(EngineEvent::ringing);
    // A condition that never holds turns waitFor into a plain wait, here a little longer than the
    // delay of 1 set above.
    waitFor([] { return false; }, 1300); // past the first tick
    EXPECT_TRUE(h.machine.lastCallDetailDue()) << "the timer runs again";
    EXPECT_TRUE(h.view.lastCallDetail.isEmpty()) << "nothing covers the running call";
    EXPECT_FALSE(h.logText().contains(QStringLiteral("UNABLE TO RETRIEVE LAST CALL DETAILS")));
    EXPECT_EQ(h.view.status, u"Ringing");

    // Only the flag is cleared, with no second disconnect event, so the detail fetched next is the
    // one still due from the first call.
    call.bLineBusy = false; // that call ended
    ASSERT_TRUE(waitFor([&] { return !h.machine.lastCallDetailDue(); }, 2500));
    ASSERT_EQ(h.view.lastCallDetail.size(), 1);
    // Only the start of the text is compared; the error code inside the brackets is left open.
    EXPECT_TRUE(h.view.lastCallDetail.first().startsWith(QStringLiteral("Last Call Detail, Error (")));
    EXPECT_EQ(h.view.status, u"Ready...");
    // The wait display has to go away after a failed fetch as well, or it would stay up beside
    // "Ready...".
    EXPECT_FALSE(h.view.waitVisible);
}

TEST_F(CallStateMachineTest, AFailureInsideAnEventsHandlingIsLoggedAndThePumpGoesOn)
{
    QList<int> handled;
    // This handler takes the place of the harness's own, so the test is about the pump alone and
    // no call state changes.
    h.pump.setHandler([&](int code, int) {
        handled << code;
        if (code == EngineEvent::trying)
            throw std::runtime_error("no such call");
    });
    engine.queueEvent(EngineEvent::trying);
    engine.queueEvent(EngineEvent::ringing);
    // Two ticks leave open whether the second event is handled in the tick of the failure or in
    // the next. The list below also shows that the failed event is not tried again.
    h.pump.tick();
    h.pump.tick();
    EXPECT_EQ(handled, (QList<int>{EngineEvent::trying, EngineEvent::ringing}));
    EXPECT_TRUE(h.logText().contains(QStringLiteral(":Event 2500 (cause 0) not handled: no such call\n")));
}

TEST(shortCallerId, DisplayNameOrUserPartOrAsGiven)
{
    // Without a display name the scheme is dropped, in capitals too, and the user part ends at
    // "@", ";" or ">": "<tel:+15551234;phone-context=x>" gives "+15551234". An address with an
    // empty user, "sip:@host", comes back as given.
    const struct
    {
        const char *text;
        const char *expected;
    } cases[] = {
        {"\"Alice Example\" <sip:2001@host>", "Alice Example "},
        {"\"<b>Boss</b> & Co\" <sip:2001@host>", "<b>Boss</b> & Co "},
        {"\"Say \\\"<hi>\\\"\" <sip:2001@host>", "Say \\<hi>\\ "},
        {"Alice<sip:2001@host>", "Alice"},
        // No display name: the user part, whatever the address carries.
        {"<sip:2001@host>", "2001"},
        {"sip:2001@127.0.0.1:34567", "2001"},
        {"SIPS:+442071234567@host;transport=tls", "+442071234567"},
        {"<tel:+15551234;phone-context=x>", "+15551234"},
        {"<sip:2001>", "2001"},
        {"sip:@host", "sip:@host"},
        {"\"A display name cut short", "A display name cut short"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CallStateMachine::shortCallerId(QString::fromLatin1(c.text)), QString::fromLatin1(c.expected)) << c.text;
}
