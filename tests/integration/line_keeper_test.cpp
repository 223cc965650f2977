// The line kept registered after the login, over the real engine, against
// sipp registrars on 127.0.0.1 that the tests stop and start again.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/engine/linphone_engine.h"
#include "support/registered_engine.h"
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
            h.telephony.keeper.setTiming(
                {.firstRetryMs = 1000, .longestRetryMs = 4000, .watchMs = 500, .lostWatchMs = 250});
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

        void logIn(const SippPeer &peer)
        {
            h.state.config.EncryptionServers = {peer.address()};
            h.state.config.SipServers = {QStringLiteral("127.0.0.1:%1").arg(TelephonyHarness::freeUdpPort())};
            h.walk.beginLogin();
            ASSERT_TRUE(waitFor([&] { return h.state.sip.bLoginDone; }, 15000)) << h.logText().toStdString();
            ASSERT_EQ(h.login.completed, 1) << h.login.messages.join(u'|').toStdString();
            ASSERT_EQ(keeper().state(), LineState::Registered);
        }

        LineKeeper &keeper() { return h.telephony.keeper; }

        // ip(8) in the test's own network namespace.
        static void ip(const QString &arguments)
        {
            QProcess process;
            process.start(QStringLiteral("ip"), arguments.split(u' '));
            ASSERT_TRUE(process.waitForFinished(5000));
            ASSERT_EQ(process.exitCode(), 0)
                << arguments.toStdString() << ": " << process.readAllStandardError().toStdString();
        }

        static bool inPrivateNetwork() { return qEnvironmentVariable("KALIMBARA_PRIVATE_NETWORK") == u"1"; }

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
    ASSERT_TRUE(waitFor([&] { return keeper().state() == LineState::Lost; }, 5000)) << h.logText().toStdString();
    EXPECT_EQ(keeper().lossCause(), LineCause::couldNotConnect);
    EXPECT_EQ(h.view.status, LineKeeper::lostStatus);
    EXPECT_TRUE(
        keeper().describe().startsWith(QStringLiteral("Not connected to the server: Unable to contact server (4032)")));

    // Down for a while: attempts keep going, with their backoff.
    waitFor([] { return false; }, 3000);
    auto back = server(port);
    const double returned = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(waitFor([&] { return keeper().state() == LineState::Registered; }, 8000)) << h.logText().toStdString();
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

TEST_F(LineKeeperTest, ACallWhoseServerIsLostEndsSayingSoAndTheLineComesBackAfterIt)
{
    // Registrar and callee at one address, echoing the call's media.
    SippPeer::Options options;
    options.scenario = QStringLiteral("demo_server.xml");
    options.keys = {{QStringLiteral("account"), QStringLiteral("1001")},
                    {QStringLiteral("password"), QStringLiteral("secret")}};
    options.extraArgs = {QStringLiteral("-mp"), QString::number(TelephonyHarness::freeUdpPort(true)),
                         QStringLiteral("-rtp_echo")};
    auto peer = std::make_unique<SippPeer>(options);
    QString error;
    ASSERT_TRUE(peer->start(&error)) << error.toStdString();
    const int port = peer->port();
    // The engine ends a call whose media stopped after 10 s here rather than
    // 30: still well after the lost line is shown.
    engine.setTimings({.silentMediaSeconds = 10});
    logIn(*peer);

    h.view.numberField = QStringLiteral("123");
    h.telephony.dial.dialPressed();
    ASSERT_TRUE(waitFor([&] { return h.state.call.bConnected; }, 10000)) << h.view.status.toStdString();

    peer->stop();
    ASSERT_TRUE(waitFor([&] { return keeper().state() == LineState::Lost; }, 5000));
    // The call is the subscriber's until it ends: its status line stays.
    EXPECT_EQ(h.view.status, u"Connected to: 123");
    // Its media stopped with the server; the engine gives up on it after the silence.
    ASSERT_TRUE(waitFor([&] { return !h.state.call.bCallActive; }, 40000)) << h.logText().toStdString();
    // (The status line then waits for the last call's detail, as after any connected call.)
    EXPECT_TRUE(h.logText().contains(
        QStringLiteral("Call Disconnected, Cause = Unable to contact server (4037),CAUSE_NETWORK_ERROR")));

    // A dial meanwhile is refused at once.
    h.view.numberField = QStringLiteral("123");
    h.telephony.dial.dialPressed();
    EXPECT_EQ(h.view.status, LineKeeper::dialRefused);
    EXPECT_FALSE(h.state.call.bLineBusy);

    options.localPort = port;
    SippPeer back(options);
    ASSERT_TRUE(back.start(&error)) << error.toStdString();
    ASSERT_TRUE(waitFor([&] { return keeper().state() == LineState::Registered; }, 8000)) << h.logText().toStdString();
    h.view.numberField = QStringLiteral("123");
    h.telephony.dial.dialPressed();
    ASSERT_TRUE(waitFor([&] { return h.state.call.bConnected; }, 10000)) << h.view.status.toStdString();
    h.telephony.dial.hangUpPressed();
    ASSERT_TRUE(waitFor([&] { return !h.state.call.bCallActive; }, 5000));
}

TEST_F(LineKeeperTest, ANewWayToTheServerRegistersFromItsNewAddressAtOnce)
{
    if (!inPrivateNetwork())
        GTEST_SKIP() << "needs a network namespace of its own (ctest gives one)";
    auto peer = server();
    logIn(*peer);
    keeper().watchSystem();
    const int before = peer->countReceived(QStringLiteral("REGISTER "));

    // Another address, and the way to the server now starts from it, as when
    // a laptop moves from one network to another.
    ip(QStringLiteral("addr add 10.20.0.1/24 dev lo"));
    const double changed = QDateTime::currentMSecsSinceEpoch();
    ip(QStringLiteral("route replace local 127.0.0.1 dev lo table local proto kernel scope host src 10.20.0.1"));
    ASSERT_TRUE(waitFor([&] { return peer->countReceived(QStringLiteral("REGISTER ")) > before; }, 5000))
        << h.logText().toStdString();
    const QStringList registers = peer->received(QStringLiteral("REGISTER "));
    EXPECT_TRUE(registers.last().contains(QStringLiteral("10.20.0.1"))) << registers.last().toStdString();
    EXPECT_LT(peer->receivedTimes(QStringLiteral("REGISTER ")).value(before) - changed, 2000.0);
    ASSERT_TRUE(waitFor([&] { return keeper().state() == LineState::Registered; }, 5000));
    EXPECT_TRUE(
        h.logText().contains(QStringLiteral("Network changed, the way to the SIP server starts from 10.20.0.1")));

    // A change elsewhere leaves the line alone.
    const int settled = peer->countReceived(QStringLiteral("REGISTER "));
    ip(QStringLiteral("addr add 10.30.0.1/24 dev lo"));
    waitFor([] { return false; }, 1000);
    EXPECT_EQ(peer->countReceived(QStringLiteral("REGISTER ")), settled);

    // No way to the server at all, as with the cable out: lost at once; back
    // when the way is.
    ip(QStringLiteral("route del local 127.0.0.1 table local"));
    ip(QStringLiteral("route del local 127.0.0.0/8 table local"));
    EXPECT_TRUE(waitFor(
        [&] {
            return keeper().state() == LineState::Lost
                   && h.logText().contains(QStringLiteral("Network changed, no way to the SIP server"));
        },
        2000))
        << h.logText().toStdString();
    ip(QStringLiteral("route add local 127.0.0.0/8 dev lo table local proto kernel scope host src 10.20.0.1"));
    EXPECT_TRUE(waitFor([&] { return keeper().state() == LineState::Registered; }, 5000)) << h.logText().toStdString();
}

TEST_F(LineKeeperTest, WakingFromSleepRegistersAgainAtOnce)
{
    if (!inPrivateNetwork())
        GTEST_SKIP() << "needs a network namespace of its own (ctest gives one)";
    // A bus of the test's own stands in for the system bus (Qt keeps the
    // first system bus it meets: ctest runs each test in a process of its
    // own), and a connection
    // of its own that holds logind's name for logind.
    QTemporaryDir busFolder;
    const QString address = QStringLiteral("unix:path=") + busFolder.path() + QStringLiteral("/bus");
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                              QStringLiteral("--address=") + address, QStringLiteral("--print-address")});
    ASSERT_TRUE(bus.waitForReadyRead(5000)) << bus.readAllStandardError().toStdString();
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
    QDBusConnection logind = QDBusConnection::connectToBus(address, QStringLiteral("logind-stand-in"));
    ASSERT_TRUE(logind.isConnected());
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));

    auto peer = server();
    logIn(*peer);
    keeper().watchSystem();
    const int before = peer->countReceived(QStringLiteral("REGISTER "));
    auto prepareForSleep = [&](bool starting) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << starting;
        ASSERT_TRUE(logind.send(signal));
    };
    prepareForSleep(true);
    waitFor([] { return false; }, 500);
    EXPECT_EQ(peer->countReceived(QStringLiteral("REGISTER ")), before);

    prepareForSleep(false);
    const double resumed = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(waitFor([&] { return peer->countReceived(QStringLiteral("REGISTER ")) > before; }, 5000))
        << h.logText().toStdString();
    EXPECT_LT(peer->receivedTimes(QStringLiteral("REGISTER ")).value(before) - resumed, 2000.0);
    EXPECT_TRUE(waitFor([&] { return keeper().state() == LineState::Registered; }, 5000));
    EXPECT_TRUE(h.logText().contains(QStringLiteral("System resumed, registering again")));

    QDBusConnection::disconnectFromBus(QStringLiteral("logind-stand-in"));
    bus.terminate();
    bus.waitForFinished(3000);
}

// The engine's part of a network change: a call in progress is mended from
// the new address (a re-INVITE or UPDATE), not dropped.
TEST_F(LineKeeperTest, ACallInProgressFollowsANewAddress)
{
    if (!inPrivateNetwork())
        GTEST_SKIP() << "needs a network namespace of its own (ctest gives one)";
    SippPeer::Options options;
    options.scenario = QStringLiteral("uas_answer.xml");
    options.keys = {{QStringLiteral("rtp_port"), QString::number(TelephonyHarness::freeUdpPort(true))},
                    {QStringLiteral("ring_ms"), QStringLiteral("100")}};
    SippPeer callee(options);
    QString error;
    ASSERT_TRUE(callee.start(&error)) << error.toStdString();
    startEngineRegisteredWith(h.state, engine, h.pump, callee.address());
    h.view.numberField = QStringLiteral("123");
    h.telephony.dial.dialPressed();
    ASSERT_TRUE(waitFor([&] { return h.state.call.bConnected; }, 10000)) << h.view.status.toStdString();

    ip(QStringLiteral("addr add 10.20.0.1/24 dev lo"));
    ip(QStringLiteral("route replace local 127.0.0.1 dev lo table local proto kernel scope host src 10.20.0.1"));
    engine.followNetworkChange(h.state.sip.hInst);
    const auto mended = [&] {
        for (const QString &prefix : {QStringLiteral("INVITE "), QStringLiteral("UPDATE ")})
        {
            const QStringList requests = callee.received(prefix);
            for (qsizetype i = prefix == u"INVITE " ? 1 : 0; i < requests.size(); ++i)
            {
                if (requests[i].contains(QStringLiteral("10.20.0.1")))
                    return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(waitFor(mended, 5000)) << callee.messages().right(3000).toStdString();
    waitFor([] { return false; }, 1000);
    EXPECT_TRUE(h.state.call.bConnected) << h.view.status.toStdString();
    h.telephony.dial.hangUpPressed();
    EXPECT_TRUE(waitFor([&] { return !h.state.call.bCallActive; }, 5000));
}
