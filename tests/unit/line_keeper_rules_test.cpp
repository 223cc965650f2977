// The line keeper's rules over the scripted engine: states, the backoff of
// its attempts, the dial while lost.
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "support/scripted_engine.h"
#include "support/telephony_harness.h"

namespace
{
    class LineKeeperRulesTest : public testing::Test
    {
    protected:
        LineKeeperRulesTest()
        {
            h.state.config.EncryptionServers = {QStringLiteral("127.0.0.1:5070")};
            h.state.config.SipServers = {QStringLiteral("127.0.0.1:5060")};
        }

        void deliver(int code, int cause = 0)
        {
            engine.queueEvent(code, cause);
            h.pump.tick();
        }

        void logIn(LineKeeper::Timing timing)
        {
            // No probe of the (closed) port while these rules are under test.
            timing.watchMs = timing.lostWatchMs = 600000;
            keeper().setTiming(timing);
            h.walk.beginLogin();
            deliver(EngineEvent::registered);
            deliver(EngineEvent::registered);
            ASSERT_EQ(h.login.completed, 1);
            ASSERT_EQ(keeper().state(), LineState::Registered);
        }

        int engineStarts() const { return int(engine.entries(QStringLiteral("sipxInitialize ")).size()); }
        int renewals() const { return int(engine.entries(QStringLiteral("refreshRegistration")).size()); }
        int attempts() const { return engineStarts() + renewals(); }

        // Turns the event loop until the next attempt (a renewal or a walk);
        // the time it took.
        qint64 untilNextAttempt(int timeoutMs = 3000)
        {
            const int before = attempts();
            QElapsedTimer timer;
            timer.start();
            return waitFor([&] { return attempts() > before; }, timeoutMs) ? timer.elapsed() : -1;
        }

        LineKeeper &keeper() { return h.telephony.keeper; }

        ScriptedEngine engine;
        TelephonyHarness h{engine};
    };
}

TEST_F(LineKeeperRulesTest, RenewalsAndALossAreFollowedAndAttemptsBackOffToTheirCap)
{
    logIn({.firstRetryMs = 40, .longestRetryMs = 160});
    QStringList seen;
    QObject::connect(&keeper(), &LineKeeper::stateChanged, [&] { seen << keeper().describe(); });

    deliver(EngineEvent::registering);
    EXPECT_EQ(keeper().state(), LineState::Refreshing);
    deliver(EngineEvent::registered);
    EXPECT_EQ(keeper().state(), LineState::Registered);

    deliver(EngineEvent::registrationFailed, LineCause::timeOut);
    EXPECT_EQ(keeper().state(), LineState::Lost);
    EXPECT_EQ(h.view.status, LineKeeper::lostStatus);
    EXPECT_EQ(
        seen,
        (QStringList{QStringLiteral("Renewing the connection to the server"), QStringLiteral("Connected to the server"),
                     QStringLiteral("Not connected to the server: No response from server (4002), reconnecting")}));

    // A renewal on the running engine first, then the login's walk on a fresh
    // one, in turn; each times out.
    QList<qint64> gaps;
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        const int startsBefore = engineStarts();
        gaps << untilNextAttempt();
        ASSERT_GE(gaps.last(), 0) << attempt;
        EXPECT_EQ(engineStarts() > startsBefore, attempt % 2 == 1) << attempt;
        deliver(EngineEvent::registrationFailed, LineCause::timeOut);
    }
    EXPECT_EQ(renewals(), 3);
    EXPECT_TRUE(engine.journal.contains(QStringLiteral("sipxLineAdd 1001@127.0.0.1:5070")));
    // 40, 80, 160, 160, 160 ms: doubled, then held at the cap (a timer may
    // fire a little early; the upper bound only catches a stall).
    const qint64 expected[] = {40, 80, 160, 160, 160};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_GE(gaps[i], expected[i] * 9 / 10) << i;
        EXPECT_LT(gaps[i], expected[i] + 1000) << i;
    }
    EXPECT_EQ(h.login.messages, QStringList{}) << "the login form hears nothing of it";

    // The next walk registers: handshake, then the SIP server.
    untilNextAttempt();
    ASSERT_EQ(renewals(), 3);
    deliver(EngineEvent::registered);
    deliver(EngineEvent::registered);
    EXPECT_EQ(keeper().state(), LineState::Registered);
    EXPECT_EQ(h.view.status, u"Ready...");
    EXPECT_TRUE(h.state.sip.bLoginDone);
    EXPECT_EQ(h.login.completed, 1);
}

TEST_F(LineKeeperRulesTest, ADialWhileLostIsRefusedAtOnceAndStartsAnAttempt)
{
    logIn({.firstRetryMs = 600000, .longestRetryMs = 600000});
    deliver(EngineEvent::registrationFailed, LineCause::couldNotConnect);
    const int before = attempts();
    h.view.numberField = QStringLiteral("442071234567");
    EXPECT_TRUE(h.telephony.dial.dialPressed());
    EXPECT_EQ(h.view.status, LineKeeper::dialRefused);
    EXPECT_FALSE(h.state.call.bLineBusy);
    EXPECT_TRUE(engine.entries(QStringLiteral("sipxCallCreate")).isEmpty());
    // The backoff's turn is minutes away; the dial brought the attempt forward.
    EXPECT_GE(untilNextAttempt(), 0);
    EXPECT_EQ(attempts(), before + 1);
}

TEST_F(LineKeeperRulesTest, WhileACallIsUnderWayOnlyTheRegistrationIsRenewed)
{
    logIn({.firstRetryMs = 20, .longestRetryMs = 20});
    h.state.call.bLineBusy = true;
    h.state.call.bCallActive = true;
    const int starts = engineStarts();
    // Renewal after renewal, however many fail: the engine (and the call
    // with it) is never restarted.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        deliver(EngineEvent::registrationFailed, LineCause::timeOut);
        EXPECT_GE(untilNextAttempt(), 0) << attempt;
    }
    EXPECT_EQ(renewals(), 3);
    EXPECT_EQ(engineStarts(), starts);
    deliver(EngineEvent::registered);
    EXPECT_EQ(keeper().state(), LineState::Registered);
}

// A call that ends while the server is lost ends with a cause that says so,
// and the status line goes back to the lost line, not to "Ready...".
TEST_F(LineKeeperRulesTest, ACallEndingWhileTheServerIsLostSaysSo)
{
    logIn({.firstRetryMs = 600000, .longestRetryMs = 600000});
    h.state.config.intLastCallDelay = 1;
    h.view.numberField = QStringLiteral("123");
    ASSERT_TRUE(h.telephony.dial.dialPressed());
    deliver(EngineEvent::connected);
    ASSERT_TRUE(h.state.call.bConnected);
    h.state.call.intCallSeconds = 5;
    deliver(EngineEvent::registrationFailed, LineCause::couldNotConnect);
    EXPECT_EQ(h.view.status, u"Connected to: 123") << "the call's own line stays while it lasts";
    deliver(EngineEvent::disconnected, 1);
    EXPECT_TRUE(h.logText().contains(
        QStringLiteral("Call Disconnected, Cause = Unable to contact server (4037),CAUSE_NETWORK_ERROR")));
    waitFor([&] { return h.view.status == LineKeeper::lostStatus; }, 5000);
    EXPECT_EQ(h.view.status, LineKeeper::lostStatus);

    // Hung up here, the same end is an ordinary one.
    h.view.numberField = QStringLiteral("123");
    deliver(EngineEvent::registered);
    ASSERT_EQ(keeper().state(), LineState::Registered);
    ASSERT_TRUE(h.telephony.dial.dialPressed());
    deliver(EngineEvent::connected);
    deliver(EngineEvent::registrationFailed, LineCause::couldNotConnect);
    h.telephony.dial.hangUpPressed();
    deliver(EngineEvent::disconnected, 1);
    EXPECT_EQ(h.logText().count(QStringLiteral("Call Disconnected, Cause = CAUSE_NORMAL")), 1);
}
