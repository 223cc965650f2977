// The two-phase login walk over the scripted engine.
#include <gtest/gtest.h>

#include "support/scripted_engine.h"
#include "support/telephony_harness.h"

namespace
{
    class LoginWalkTest : public testing::Test
    {
    protected:
        void servers(const QStringList &encryption, const QStringList &sip)
        {
            h.state.config.EncryptionServers = encryption;
            h.state.config.SipServers = sip;
        }

        // One event per pump tick, so the walk has reacted to each before the next is queued.
        void deliver(int code, int cause = 0)
        {
            engine.queueEvent(code, cause);
            h.pump.tick();
        }

        // Identity and outbound proxy of every engine start, in order.
        QStringList attempts() const
        {
            // Pairs the two kinds of journal entry by position, and cuts off the call names:
            // "sipxLineAdd " has 12 characters, "sipxConfigSetOutboundProxy " has 27. The trailing
            // space in the first filter keeps the sipxLineAddCredential entries out. A missing
            // proxy gives an empty text, not a crash.
            QStringList out;
            const QStringList identities = engine.entries(QStringLiteral("sipxLineAdd "));
            const QStringList proxies = engine.entries(QStringLiteral("sipxConfigSetOutboundProxy "));
            for (qsizetype i = 0; i < identities.size(); ++i)
                out << identities[i].mid(12) + QStringLiteral(" via ") + proxies.value(i).mid(27);
            return out;
        }

        ScriptedEngine engine;
        TelephonyHarness h{engine};
        // Refers into the harness, so it has to be declared after it.
        SipSession &sip = h.state.sip;
    };
}

// The same event means two things in turn: the first "registered" completes the handshake with the
// encryption server and starts the engine again, the second completes the registration with the
// SIP server and the login.
TEST_F(LoginWalkTest, HandshakeThenRegistrationLogsIn)
{
    servers({QStringLiteral("127.0.0.1:5070"), QStringLiteral("127.0.0.1:5071")}, {QStringLiteral("127.0.0.1:5060")});
    h.walk.beginLogin();
    EXPECT_TRUE(h.pump.isRunning());
    deliver(EngineEvent::registering);
    deliver(EngineEvent::registered);
    deliver(EngineEvent::registered);
    // The identity moves from the encryption server to the SIP server, while the outbound proxy
    // stays the encryption server that accepted.
    EXPECT_EQ(attempts(), (QStringList{QStringLiteral("1001@127.0.0.1:5070 via 127.0.0.1:5070"),
                                       QStringLiteral("1001@127.0.0.1:5060 via 127.0.0.1:5070")}));
    EXPECT_EQ(engine.entries(QStringLiteral("sipxConfigSetAudioCodecByName")),
              QStringList{QStringLiteral("sipxConfigSetAudioCodecByName g723 audio/telephone-event")});
    EXPECT_EQ(engine.entries(QStringLiteral("sipxLineAddCredential")),
              (QStringList{QStringLiteral("sipxLineAddCredential 1001 secret 127.0.0.1:5070"),
                           QStringLiteral("sipxLineAddCredential 1001 secret 127.0.0.1:5060")}));
    EXPECT_EQ(engine.entries(QStringLiteral("sipxInitializeEncryption")).first(),
              u"sipxInitializeEncryption 9081726354657382 16");
    EXPECT_TRUE(engine.entries(QStringLiteral("sipxInitialize ")).first().endsWith(u"key=#BRIMOL463092KESTVAN$&!"));
    EXPECT_TRUE(engine.journal.contains(u"sipxConfigSetRegisterExpiration 300"));
    EXPECT_TRUE(sip.bRegistered && sip.bLoginDone);
    // Already moved past the server just tried: with a single SIP server, 1 is not the index of
    // the one registered with.
    EXPECT_EQ(sip.intSipServerIndex, 1);
    EXPECT_EQ(h.view.loggedInAs, u"1001");
    EXPECT_EQ(h.login.completed, 1);
    EXPECT_TRUE(h.login.messages.isEmpty());

    // A later registration event changes nothing.
    deliver(EngineEvent::registered);
    // Once the login is done, even a lost registration is no longer reported to the login form.
    deliver(EngineEvent::registrationFailed, LineCause::timeOut);
    EXPECT_EQ(h.login.completed, 1);
    EXPECT_TRUE(h.login.messages.isEmpty());
    const QString log = h.logText();
    EXPECT_TRUE(log.contains(QStringLiteral("--------------ENCRYPTION SERVER HANDSHAKE SUCCESSFUL-----------------")));
    EXPECT_TRUE(log.contains(QStringLiteral("--------------SIP REGISTRATION STARTED-----------------")));
    EXPECT_TRUE(log.contains(QStringLiteral(":Client Port = 5062\n")));
}

// The list is rotated, not swapped: 5070 times out, 5071 accepts, and the order becomes 5071,
// 5072, 5070. The registration then goes through the server now at the front.
TEST_F(LoginWalkTest, AcceptedEncryptionServerComesFirst)
{
    servers({QStringLiteral("127.0.0.1:5070"), QStringLiteral("127.0.0.1:5071"), QStringLiteral("127.0.0.1:5072")},
            {QStringLiteral("127.0.0.1:5060")});
    h.walk.beginLogin();
    deliver(EngineEvent::registrationFailed, LineCause::timeOut);
    deliver(EngineEvent::registered);
    EXPECT_EQ(h.state.config.EncryptionServers,
              (QStringList{QStringLiteral("127.0.0.1:5071"), QStringLiteral("127.0.0.1:5072"), QStringLiteral("127.0.0.1:5070")}));
    EXPECT_EQ(attempts().last(), u"1001@127.0.0.1:5060 via 127.0.0.1:5071");
}

// SIP servers form the inner loop and encryption servers the outer one, giving 2 x 2 = 4
// registration attempts. Moving to the second encryption server brings no new handshake.
TEST_F(LoginWalkTest, RegistrationTimeOutsWalkEverySipServerThroughEveryEncryptionServer)
{
    servers({QStringLiteral("127.0.0.1:5070"), QStringLiteral("127.0.0.1:5071")},
            {QStringLiteral("127.0.0.1:5060"), QStringLiteral("127.0.0.1:5061")});
    h.walk.beginLogin();
    deliver(EngineEvent::registered);
    // The first three time-outs each open the next attempt; the fourth finds no pair left and ends
    // the walk with the message.
    for (int i = 0; i < 4; ++i)
        deliver(EngineEvent::registrationFailed, LineCause::timeOut);
    // Skips the handshake, which is the first entry.
    EXPECT_EQ(attempts().mid(1), (QStringList{QStringLiteral("1001@127.0.0.1:5060 via 127.0.0.1:5070"),
                                              QStringLiteral("1001@127.0.0.1:5061 via 127.0.0.1:5070"),
                                              QStringLiteral("1001@127.0.0.1:5060 via 127.0.0.1:5071"),
                                              QStringLiteral("1001@127.0.0.1:5061 via 127.0.0.1:5071")}));
    EXPECT_EQ(h.login.messages, QStringList{QStringLiteral("Login Failed No response from server (4002)")});
    // bLoginDone says the walk has ended, not that it succeeded; bRegistered tells the outcome.
    // Both indexes return to 0, where a new login starts.
    EXPECT_TRUE(sip.bLoginDone);
    EXPECT_FALSE(sip.bRegistered);
    EXPECT_EQ(sip.intEncServerIndex, 0);
    EXPECT_EQ(sip.intSipServerIndex, 0);
}

// The same refusal gives a different message in each phase, and in both it ends the walk although
// a second server is configured. Failing to connect moves on to the next server instead.
TEST_F(LoginWalkTest, RefusalsEndTheWalkWithTheirMessage)
{
    const struct
    {
        const char *label;
        bool inHandshake;
        int cause;
        // Null means that the walk goes on: no message, and exactly one more engine start.
        const char *message;
    } cases[] = {
        {"handshake refused", true, LineCause::refused, "Login Failed No response from server (4001)"},
        {"registration refused", false, LineCause::refused, "Login Failed Invalid username or password (4003)"},
        {"registration unreachable is retried", false, LineCause::couldNotConnect, nullptr},
    };
    // The cases share one harness, so the journal, the messages and the server lists are set
    // afresh for each.
    for (const auto &c : cases)
    {
        engine.journal.clear();
        h.login.messages.clear();
        servers({QStringLiteral("127.0.0.1:5070"), QStringLiteral("127.0.0.1:5071")},
                {QStringLiteral("127.0.0.1:5060"), QStringLiteral("127.0.0.1:5061")});
        h.walk.beginLogin();
        if (!c.inHandshake)
            deliver(EngineEvent::registered);
        // Counted after the handshake, so the difference is due to the failure alone.
        const qsizetype startsBefore = engine.entries(QStringLiteral("sipxInitialize ")).size();
        deliver(EngineEvent::registrationFailed, c.cause);
        const qsizetype startsAfter = engine.entries(QStringLiteral("sipxInitialize ")).size();
        if (c.message)
        {
            EXPECT_EQ(h.login.messages, QStringList{QString::fromLatin1(c.message)}) << c.label;
            EXPECT_EQ(startsAfter, startsBefore) << c.label << ": no other server is tried";
        }
        else
        {
            EXPECT_TRUE(h.login.messages.isEmpty()) << c.label;
            EXPECT_EQ(startsAfter, startsBefore + 1) << c.label;
        }
    }
}

// Each server gets one attempt and one line in the log, but the user is told once, after the last.
TEST_F(LoginWalkTest, EveryEncryptionServerTimingOut)
{
    servers({QStringLiteral("127.0.0.1:5070"), QStringLiteral("127.0.0.1:5071"), QStringLiteral("127.0.0.1:5072")},
            {QStringLiteral("127.0.0.1:5060")});
    h.walk.beginLogin();
    for (int i = 0; i < 3; ++i)
        deliver(EngineEvent::registrationFailed, LineCause::timeOut);
    EXPECT_EQ(engine.entries(QStringLiteral("sipxInitialize ")).size(), 3);
    EXPECT_EQ(h.login.messages, QStringList{QStringLiteral("Login Failed No response from server (4001)")});
    EXPECT_EQ(h.logText().count(QStringLiteral("--------------ENCRYPTION SERVER HANDSHAKE FAILED-----------------")), 3);
    EXPECT_TRUE(h.logText().contains(QStringLiteral(":Encryption Server Handshake Failed. No response from server (4001)\n")));
    EXPECT_FALSE(sip.bHandshakePhase);
}

// Without an encryption server the login fails inside beginLogin, before any engine call or event.
// Without a SIP server the handshake still runs, and the failure appears only when registration is
// due.
TEST_F(LoginWalkTest, EmptyServerLists)
{
    servers({}, {QStringLiteral("127.0.0.1:5060")});
    h.walk.beginLogin();
    EXPECT_EQ(h.login.messages, QStringList{QStringLiteral("Login Failed No response from server (4001)")});
    // No trailing space here, so the filter covers sipxInitializeEncryption as well.
    EXPECT_TRUE(engine.entries(QStringLiteral("sipxInitialize")).isEmpty());

    h.login.messages.clear();
    servers({QStringLiteral("127.0.0.1:5070")}, {});
    h.walk.beginLogin();
    deliver(EngineEvent::registered);
    EXPECT_EQ(h.login.messages, QStringList{QStringLiteral("Login Failed ")});
    EXPECT_TRUE(h.logText().contains(QStringLiteral(":--------------SIP REGISTRATION FAILED -----------------\n")));
}

// The code tells which start failed: 4023 for the handshake's engine, 4025 for the registration's.
TEST_F(LoginWalkTest, EngineThatDoesNotStart)
{
    servers({QStringLiteral("127.0.0.1:5070")}, {QStringLiteral("127.0.0.1:5060")});
    engine.startFails = true;
    h.walk.beginLogin();
    EXPECT_EQ(h.login.messages, QStringList{QStringLiteral("Login Failed: Unable to contact server (4023)")});
    EXPECT_EQ(h.state.LastErrorCode, u"4023");
    EXPECT_TRUE(h.logText().contains(
        QStringLiteral(":Error During Encryption Server Handshake (4023), SIP could not be initialized\n")));

    engine.startFails = false;
    h.login.messages.clear();
    h.walk.beginLogin();
    // Set only after beginLogin has started the first engine, so the failure hits the second
    // start, which the event triggers.
    engine.startFails = true;
    deliver(EngineEvent::registered);
    EXPECT_EQ(h.login.messages, QStringList{QStringLiteral("Login Failed: Unable to contact server (4025)")});
}

TEST_F(LoginWalkTest, UnresolvableEncryptionHostLeavesOnlyThePort)
{
    // A label over 63 characters fails in the resolver itself: no query leaves this machine.
    servers({QString(64, u'x') + QStringLiteral(".invalid:5070")}, {QStringLiteral("127.0.0.1:5060")});
    h.walk.beginLogin();
    EXPECT_EQ(attempts(), QStringList{QStringLiteral("1001@:5070 via :5070")});
    // The result of the lookup is written back into the configured list, so a failed one leaves
    // the host part empty there too.
    EXPECT_EQ(h.state.config.EncryptionServers, QStringList{QStringLiteral(":5070")});
}

TEST_F(LoginWalkTest, ShutdownBeforeEveryAttemptAndWithoutEngine)
{
    servers({QStringLiteral("127.0.0.1:5070"), QStringLiteral("127.0.0.1:5071")}, {QStringLiteral("127.0.0.1:5060")});
    // With no engine started, a shutdown makes no engine call at all.
    h.walk.SipShutdown();
    EXPECT_TRUE(engine.journal.isEmpty());
    h.walk.beginLogin();
    deliver(EngineEvent::registrationFailed, LineCause::couldNotConnect);
    // The shutdown logged last is the one the failed attempt caused before the next server was
    // tried.
    const qsizetype second = engine.journal.lastIndexOf(QStringLiteral("sipxUnInitialize"));
    ASSERT_GE(second, 0);
    // The order is part of the check: the call is destroyed first, then the line is unregistered
    // and removed, and the engine goes last, since the earlier steps are calls on it.
    EXPECT_EQ(engine.journal.mid(second - 3, 4),
              (QStringList{QStringLiteral("sipxCallDestroy 0"), QStringLiteral("sipxLineRegister unregister"),
                           QStringLiteral("sipxLineRemove"), QStringLiteral("sipxUnInitialize")}));
    // Ending the walk for good also stops the pump that beginLogin set running.
    h.walk.SipShutdown();
    EXPECT_FALSE(h.pump.isRunning());
}
