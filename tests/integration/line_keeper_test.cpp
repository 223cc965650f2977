// The line kept registered after the login, over the real engine, against
// sipp registrars on 127.0.0.1 that the tests stop and start again.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "core/engine/linphone_engine.h"
#include "support/sipp_peer.h"
#include "support/telephony_harness.h"

namespace
{
    class LineKeeperTest : public testing::Test
    {
    protected:
        LineKeeperTest()
            : engine(fixture.path(QStringLiteral("engine")), nullptr)
            , h(engine)
        {
            h.state.settings.ClientPort = TelephonyHarness::freeUdpPort();
            h.state.settings.RtpPortStart = TelephonyHarness::freeUdpPort(true);
            // Quick turns, so that the tests wait seconds, not minutes.
            h.telephony.keeper.setTiming({.firstRetryMs = 1000, .longestRetryMs = 4000, .watchMs = 500, .lostWatchMs = 250});
        }

        ~LineKeeperTest() override { h.telephony.shutDown(); }

        // One address plays the encryption server and the SIP server behind it.
        std::unique_ptr<SippPeer> server(int port = 0)
        {
            SippPeer::Options options;
            options.scenario = QStringLiteral("registrar_by_uri.xml");
            options.localPort = port;
            options.keys = {{QStringLiteral("other_code"), QStringLiteral("200")}};
            auto sipp = std::make_unique<SippPeer>(options);
            QString error;
            EXPECT_TRUE(sipp->start(&error)) << error.toStdString();
            return sipp;
        }

        // The pump's ticks and the window thread's own events (timers, the
        // probe's socket), as the program's event loop turns them.
        bool runUntil(const std::function<bool()> &condition, int timeoutMs)
        {
            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < timeoutMs)
            {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                h.pump.tick();
                if (condition())
                    return true;
            }
            return condition();
        }

        void logIn(const SippPeer &peer)
        {
            h.state.config.EncryptionServers = {peer.address()};
            h.state.config.SipServers = {QStringLiteral("127.0.0.1:%1").arg(TelephonyHarness::freeUdpPort())};
            h.walk.beginLogin();
            ASSERT_TRUE(runUntil([&] { return h.state.sip.bLoginDone; }, 15000)) << h.logText().toStdString();
            ASSERT_EQ(h.login.completed, 1) << h.login.messages.join(u'|').toStdString();
            ASSERT_EQ(keeper().state(), LineState::Registered);
        }

        LineKeeper &keeper() { return h.telephony.keeper; }

        StateFixture fixture;
        LinphoneEngine engine;
        TelephonyHarness h;
    };
}

TEST_F(LineKeeperTest, ALostRegistrarIsShownAndTheLineRegistersAgainSoonAfterItsReturn)
{
    auto first = server();
    const int port = first->port();
    logIn(*first);

    first->stop();
    QElapsedTimer sinceLoss;
    sinceLoss.start();
    ASSERT_TRUE(runUntil([&] { return keeper().state() == LineState::Lost; }, 5000)) << h.logText().toStdString();
    EXPECT_EQ(keeper().lossCause(), LineCause::couldNotConnect);
    EXPECT_EQ(h.view.status, LineKeeper::lostStatus);
    EXPECT_TRUE(keeper().describe().startsWith(QStringLiteral("Not connected to the server: Unable to contact server (4032)")));

    // Down for a while: attempts keep going, with their backoff.
    runUntil([] { return false; }, 3000);
    auto back = server(port);
    const double returned = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(runUntil([&] { return keeper().state() == LineState::Registered; }, 8000)) << h.logText().toStdString();
    const QList<double> registers = back->receivedTimes(QStringLiteral("REGISTER "));
    ASSERT_FALSE(registers.isEmpty());
    // A stall detector: the probe notices the port within a quarter second here.
    EXPECT_LT(registers.first() - returned, 2000.0);
    EXPECT_EQ(h.view.status, u"Ready...");
    EXPECT_TRUE(h.logText().contains(QStringLiteral("SIP registration lost, Unable to contact server (4032)")));
    EXPECT_TRUE(h.logText().contains(QStringLiteral("SIP registration restored")));
    // The login form knew nothing of it.
    EXPECT_EQ(h.login.completed, 1);
    EXPECT_TRUE(h.login.messages.isEmpty());
}
