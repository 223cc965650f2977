// The telephony part over the real engine (liblinphone) against sipp peers,
// all on 127.0.0.1.
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <algorithm>
#include <unistd.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include "support/rtp_listener.h"
#include "support/sipp_peer.h"
#include "support/telephony_harness.h"
#include "core/engine/linphone_engine.h"

namespace
{
    // Google Test builds a fresh fixture for each TEST_F, so every test starts with its own
    // engine, folder, ports and state. Tests run in one of two ways: through h.walk.beginLogin(),
    // which goes through the whole login, or through startEngineFor(), which skips registration
    // and aims calls straight at a peer. Nothing happens in the background of a wait: tests see
    // engine events by pumping with h.pumpUntil() until some state changes.
    class SipEngineTest : public testing::Test
    {
    protected:
        // The log callback holds this and appends to engineLines, so that list has to exist before
        // the engine and outlive it. The order of the member declarations sees to that, not the
        // order written here.
        SipEngineTest()
            : engine(fixture.path(QStringLiteral("engine")), [this](const QString &line) { engineLines << line; })
            , h(engine)
        {
            // Both ports are looked up at run time rather than fixed. ClientPort is also the
            // address the incoming-call tests give their caller, so it must be set before the
            // engine starts.
            h.state.settings.ClientPort = TelephonyHarness::freeUdpPort();
            h.state.settings.RtpPortStart = TelephonyHarness::freeUdpPort(true);
        }

        // The destructor body runs before any member is destroyed, so the shutdown still finds the
        // engine, its log list and the state alive. It also runs when an ASSERT has ended the test
        // early.
        ~SipEngineTest() override { h.walk.SipShutdown(); }

        // Starts a sipp process playing the scenario, with keys filling in the scenario's
        // variables. The caller owns the peer, and one held in a test's local variable is gone
        // before the fixture's destructor shuts the engine down.
        std::unique_ptr<SippPeer> peer(const QString &scenario, const QMap<QString, QString> &keys = {},
                                       const QString &remote = {}, int calls = 0)
        {
            SippPeer::Options options;
            options.scenario = scenario;
            options.keys = keys;
            options.remote = remote;
            options.calls = calls;
            auto sipp = std::make_unique<SippPeer>(options);
            QString error;
            // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in
            // a function that returns one. After a failed start the peer is still returned and the
            // test runs on, already marked as failed.
            EXPECT_TRUE(sipp->start(&error)) << error.toStdString();
            return sipp;
        }

        // True means that the login came to an end, not that it succeeded: the refusal tests get
        // true here as well. Callers tell the two apart by h.login.messages, h.login.completed or
        // bRegistered.
        bool loginEnds(int timeoutMs = 15000)
        {
            return h.pumpUntil([&] { return h.state.sip.bLoginDone; }, timeoutMs);
        }

        // The engine listening and its line aimed at a peer, without registering:
        // calls go to that peer as outbound proxy.
        void startEngineFor(const QString &peerAddress)
        {
            SipSession &sip = h.state.sip;
            const Settings &settings = h.state.settings;
            engine.sipxInitialize(sip.hInst, settings.ClientPort, settings.ClientPort, -1, settings.RtpPortStart, 1,
                                  QStringLiteral("1001@") + peerAddress, QString(), false, QString(), QString(),
                                  QString());
            // The handle is filled in by sipxInitialize, with 0 standing for no engine. The proxy
            // and the line below are both set up on it, so there is no point in going on without
            // one.
            ASSERT_NE(sip.hInst, 0);
            engine.sipxConfigSetOutboundProxy(sip.hInst, peerAddress);
            engine.sipxLineAdd(sip.hInst, QStringLiteral("1001@") + peerAddress, sip.hLine, 0);
            ASSERT_NE(sip.hLine, 0);
        }

        // What the dial action does with the engine; address: as the dial
        // action makes it, number "@" server when not given.
        void dial(const QString &number, const QString &server, const QString &address = {})
        {
            // The tests skip the dial action, so its state is set by hand. bLineBusy has to be
            // true before the call goes out: the refusal test waits for it to fall, and that wait
            // would end at once if it had never been raised.
            CallState &call = h.state.call;
            call.bLineBusy = true;
            call.sDialedNumber = number;
            h.view.numberField = number;
            engine.sipxConfigSetAudioCodecByName(h.state.sip.hInst, QStringLiteral("g729"));
            // Fills in call.hCall, which the connect below and a later hangUp() both work on.
            engine.sipxCallCreate(h.state.sip.hInst, h.state.sip.hLine, call.hCall);
            engine.sipxCallConnect(call.hCall, address.isEmpty() ? number + u'@' + server : address);
        }

        // What the hang-up button does with the engine.
        void hangUp()
        {
            CallState &call = h.state.call;
            call.bLineBusy = false;
            // Raised here so that a test waiting for it to fall afterwards is really waiting for
            // the engine's report of the end, and cannot pass on a value that was already false.
            call.bCallActive = true;
            // The same call ends a call that is already connected: the outbound test sees its peer
            // get one BYE from it. The reject comes before the destroy because both need the
            // handle.
            engine.sipxCallReject(call.hCall, 403, QString());
            engine.sipxCallDestroy(call.hCall);
        }

        // The order of these four matters. Members are built from top to bottom and destroyed from
        // bottom to top: the engine needs the fixture's path and writes to engineLines, and h is
        // built on the engine.
        StateFixture fixture;
        QStringList engineLines; // what the engine gave the log
        LinphoneEngine engine;
        TelephonyHarness h;
    };

    // Lists the addresses the peer was asked to register, in order of arrival, with a run of equal
    // ones counted once. A login repeats its REGISTER to answer the challenge, and UDP may bring
    // retransmissions, so the raw count is not fixed. Targets A, A, B, B give A, B, while A, B, A
    // stays as three because only neighbours are merged.
    QStringList registerTargets(const SippPeer &sipp)
    {
        QStringList out;
        // With the multiline option "^" matches at the start of any line, so the request line is
        // found even if it is not the first line of the text.
        static const QRegularExpression startLine(QStringLiteral("^REGISTER (sip:[^ ]+) SIP/2.0"),
                                                  QRegularExpression::MultilineOption);
        for (const QString &message : sipp.received(QStringLiteral("REGISTER ")))
        {
            // A text without such a request line yields an empty target, which then shows up as a
            // mismatch in the comparison.
            const QString target = startLine.match(message).captured(1);
            if (out.isEmpty() || out.last() != target)
                out << target;
        }
        return out;
    }
}

TEST_F(SipEngineTest, LogsInThroughTheEncryptionServer)
{
    auto encryption = peer(QStringLiteral("registrar_by_uri.xml"), {{QStringLiteral("other_code"), QStringLiteral("200")}});
    // A port that was just found free, with no peer put behind it. A login that completes can
    // therefore only have reached this "SIP server" by way of the encryption server.
    const QString sipServer = QStringLiteral("127.0.0.1:%1").arg(TelephonyHarness::freeUdpPort());
    h.state.config.EncryptionServers = {encryption->address()};
    h.state.config.SipServers = {sipServer};

    h.walk.beginLogin();
    ASSERT_TRUE(loginEnds()) << h.logText().toStdString();
    EXPECT_TRUE(h.login.messages.isEmpty()) << h.login.messages.join(u'|').toStdString();
    EXPECT_EQ(h.login.completed, 1);
    EXPECT_TRUE(h.state.sip.bRegistered);
    EXPECT_EQ(h.view.loggedInAs, u"1001");

    // First registered with the encryption server itself, then with the SIP
    // server through it.
    EXPECT_EQ(registerTargets(*encryption),
              (QStringList{QStringLiteral("sip:") + encryption->address(), QStringLiteral("sip:") + sipServer}));
    // The longer prefix leaves out the registration with the encryption server itself, so the
    // headers checked below belong to the one meant for the SIP server.
    const QStringList throughProxy = encryption->received(QStringLiteral("REGISTER sip:") + sipServer);
    ASSERT_FALSE(throughProxy.isEmpty());
    EXPECT_TRUE(throughProxy.first().contains(QStringLiteral("From: <sip:1001@")));
    EXPECT_TRUE(throughProxy.first().contains(QStringLiteral("User-Agent: kalimbara winpc/1.0.0")));
    EXPECT_TRUE(h.logText().contains(QStringLiteral("--------------SIP REGISTRATION SUCCESSFUL-----------------")));
}

TEST_F(SipEngineTest, AUserNameASipAddressCannotCarryAsItIsGoesEscaped)
{
    // The escapes are those of the name's UTF-8 bytes, not of its UTF-16 units. U+05DE becomes the
    // two bytes D7 9E, U+202E the three bytes E2 80 AE, and U+1F600, a surrogate pair in the
    // source string, the four bytes F0 9F 98 80. Plain letters such as "d" and "ab" pass
    // unchanged.
    const struct
    {
        const char16_t *user;
        const char *fromUser;
    } cases[] = {
        {u"jo smith", "jo%20smith"},
        {u"jo@example.org", "jo%40example.org"},
        {u"d\t\u05de\u202eab\U0001F600", "d%09%D7%9E%E2%80%AEab%F0%9F%98%80"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.fromUser);
        auto encryption = peer(QStringLiteral("registrar_by_uri.xml"),
                               {{QStringLiteral("other_code"), QStringLiteral("200")}});
        h.state.config.EncryptionServers = {encryption->address()};
        h.state.config.SipServers = {QStringLiteral("127.0.0.1:%1").arg(TelephonyHarness::freeUdpPort())};
        h.state.settings.UserId = QString::fromUtf16(c.user);
        // The messages pile up over the rounds, so an earlier round's would otherwise be counted
        // against this one.
        h.login.messages.clear();
        h.walk.beginLogin();
        ASSERT_TRUE(loginEnds()) << h.logText().toStdString();
        // The digest with the name as typed, the addresses with it escaped
        // (the engine writes the escapes' hex digits in either case).
        EXPECT_TRUE(h.login.messages.isEmpty()) << h.login.messages.join(u'|').toStdString();
        const QStringList registers = encryption->received(QStringLiteral("REGISTER "));
        ASSERT_FALSE(registers.isEmpty());
        EXPECT_TRUE(registers.first().contains(QStringLiteral("From: <sip:%1@").arg(QLatin1String(c.fromUser)),
                                               Qt::CaseInsensitive))
            << registers.first().toStdString();
        // The next round logs in with another name and another peer, so the engine is stopped
        // first. This round's peer is still alive here, as it is destroyed only at the closing
        // brace.
        h.walk.SipShutdown();
    }
}

TEST_F(SipEngineTest, ARegistrarWhoseRealmIsItsBareHostIsAnswered)
{
    // A standard registrar names its domain alone as the realm, not host:port.
    auto encryption = peer(QStringLiteral("registrar_by_uri.xml"),
                           {{QStringLiteral("other_code"), QStringLiteral("200")},
                            {QStringLiteral("realm"), QStringLiteral("127.0.0.1")}});
    h.state.config.EncryptionServers = {encryption->address()};
    h.state.config.SipServers = {QStringLiteral("127.0.0.1:%1").arg(TelephonyHarness::freeUdpPort())};
    h.walk.beginLogin();
    ASSERT_TRUE(loginEnds()) << h.logText().toStdString();
    EXPECT_TRUE(h.login.messages.isEmpty()) << h.login.messages.join(u'|').toStdString();
    EXPECT_TRUE(h.state.sip.bRegistered);
    // The challenge was answered in the realm it named.
    const QStringList registers = encryption->received(QStringLiteral("REGISTER "));
    // One match is enough, and the first REGISTER cannot be it: the client learns the realm from
    // the challenge, so the credentials come in a later request.
    EXPECT_TRUE(std::any_of(registers.begin(), registers.end(), [](const QString &request) {
        return request.contains(QStringLiteral("Digest realm=\"127.0.0.1\""));
    })) << registers.join(u'\n').toStdString();
}

TEST_F(SipEngineTest, TheEnginesFilesStayInItsPrivateFolderAndItsLogOffTheTerminal)
{
    // The terminal, as a file for the length of a login with the engine's log on.
    QTemporaryFile terminal;
    ASSERT_TRUE(terminal.open());
    // Text still waiting in the stdio buffers belongs to the real terminal. Without the flush it
    // would be written to the file after the switch and be taken for the engine's output.
    fflush(stdout);
    fflush(stderr);
    // Copies of the real descriptors, the only way back once dup2 has replaced them.
    const int savedOut = dup(STDOUT_FILENO);
    const int savedErr = dup(STDERR_FILENO);
    dup2(terminal.handle(), STDOUT_FILENO);
    dup2(terminal.handle(), STDERR_FILENO);
    auto encryption = peer(QStringLiteral("registrar_by_uri.xml"), {{QStringLiteral("other_code"), QStringLiteral("200")}});
    h.state.config.EncryptionServers = {encryption->address()};
    h.state.config.SipServers = {QStringLiteral("127.0.0.1:%1").arg(TelephonyHarness::freeUdpPort())};
    h.walk.beginLogin();
    // Kept in a variable and asserted further down. An ASSERT at this point would return with
    // stdout and stderr still going to the file, for the rest of the test program too.
    const bool loggedIn = loginEnds();
    // The reverse of the first flush: what the login left in the buffers must go to the file
    // before the descriptors are switched back, or the check below would miss it.
    fflush(stdout);
    fflush(stderr);
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    ::close(savedOut);
    ::close(savedErr);
    ASSERT_TRUE(loggedIn) << h.logText().toStdString();

    // Opened anew by name so that reading starts at the beginning. The descriptors made by dup2
    // share the temporary file's position, which the writes have moved to the end.
    QFile written(terminal.fileName());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray printed = written.readAll();
    EXPECT_FALSE(printed.contains("belle-sip")) << printed.left(2000).toStdString();
    const QString folder = fixture.path(QStringLiteral("engine"));
    // The test is on the overlap with this mask: a mode of 0600 has no bit in common with it,
    // while 0640 shares the group's read bit and fails.
    const auto othersMayTouch = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_FALSE(QFile::permissions(folder + QStringLiteral("/engine")) & othersMayTouch);
    // Checked before the permissions, since a missing file has no permission bits and would pass
    // the next check for the wrong reason.
    ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/sip.log")));
    EXPECT_FALSE(QFile::permissions(folder + QStringLiteral("/sip.log")) & othersMayTouch);
    // Nothing of the engine's lands beside its folder.
    QStringList beside = QDir(folder).entryList(QDir::Files);
    // The log is the one file expected directly in this folder. The engine's own subfolder is not
    // in the list, which holds files only.
    beside.removeAll(QStringLiteral("sip.log"));
    EXPECT_TRUE(beside.isEmpty()) << beside.join(u' ').toStdString();
}

TEST_F(SipEngineTest, RegistrationTimeOutsWalkTheServerPairsInOrder)
{
    // The first server accepts the registration with itself and answers 408 for other addresses.
    // The second, with accept_uri matching nothing, answers 408 to whatever it is asked.
    auto first = peer(QStringLiteral("registrar_by_uri.xml"), {{QStringLiteral("other_code"), QStringLiteral("408")}});
    auto second = peer(QStringLiteral("registrar_by_uri.xml"), {{QStringLiteral("other_code"), QStringLiteral("408")},
                                                               {QStringLiteral("accept_uri"), QStringLiteral("none")}});
    const QString sip0 = QStringLiteral("127.0.0.1:%1").arg(TelephonyHarness::freeUdpPort());
    const QString sip1 = QStringLiteral("127.0.0.1:%1").arg(TelephonyHarness::freeUdpPort());
    h.state.config.EncryptionServers = {first->address(), second->address()};
    h.state.config.SipServers = {sip0, sip1};

    h.walk.beginLogin();
    ASSERT_TRUE(loginEnds(30000)) << h.logText().toStdString();
    // One message for the whole walk, given after the last pair has failed, and not one for each
    // pair.
    EXPECT_EQ(h.login.messages, QStringList{QStringLiteral("Login Failed No response from server (4002)")});
    // Together the two lists show the pairs: first with sip0 and sip1, then second with sip0 and
    // sip1. The registration with the encryption server itself appears for the first server only,
    // so the walk does not repeat it when it moves on. The order between the two peers is not
    // compared.
    EXPECT_EQ(registerTargets(*first), (QStringList{QStringLiteral("sip:") + first->address(),
                                                    QStringLiteral("sip:") + sip0, QStringLiteral("sip:") + sip1}));
    EXPECT_EQ(registerTargets(*second), (QStringList{QStringLiteral("sip:") + sip0, QStringLiteral("sip:") + sip1}));
}

// The same 403 gives different messages depending on the step it hits. In the first block the
// encryption server accepts its own registration and the refusal comes for the SIP server: 4003.
// In the second the registration with the encryption server is itself refused: 4001.
TEST_F(SipEngineTest, RefusalsGiveTheirMessages)
{
    {
        auto encryption = peer(QStringLiteral("registrar_by_uri.xml"), {{QStringLiteral("other_code"), QStringLiteral("403")}});
        h.state.config.EncryptionServers = {encryption->address()};
        h.state.config.SipServers = {QStringLiteral("127.0.0.1:%1").arg(TelephonyHarness::freeUdpPort())};
        h.walk.beginLogin();
        ASSERT_TRUE(loginEnds());
        EXPECT_EQ(h.login.messages, QStringList{QStringLiteral("Login Failed Invalid username or password (4003)")});
    }
    // The second block reuses this engine and state, so the old message and the old login have to
    // go first. SipServers is left as the first block set it.
    h.login.messages.clear();
    h.walk.SipShutdown();
    {
        auto encryption = peer(QStringLiteral("registrar_code.xml"), {{QStringLiteral("code"), QStringLiteral("403")}});
        // The second entry gives the walk somewhere to go on to, so that stopping after the
        // refusal is a choice and not the end of the list.
        h.state.config.EncryptionServers = {encryption->address(), QStringLiteral("127.0.0.1:9")};
        h.walk.beginLogin();
        ASSERT_TRUE(loginEnds());
        // A refused handshake tries no other encryption server.
        EXPECT_EQ(h.login.messages, QStringList{QStringLiteral("Login Failed No response from server (4001)")});
    }
}

TEST_F(SipEngineTest, SilentEncryptionServerTimesOut)
{
    // SIP's timer F is 64 retransmission intervals: 3.2 s here rather than 32.
    engine.setTimings({.retransmitMs = 50});
    auto silent = peer(QStringLiteral("registrar_silent.xml"));
    h.state.config.EncryptionServers = {silent->address()};
    h.state.config.SipServers = {QStringLiteral("127.0.0.1:5060")};
    h.walk.beginLogin();
    ASSERT_TRUE(loginEnds(45000));
    EXPECT_EQ(h.login.messages, QStringList{QStringLiteral("Login Failed No response from server (4001)")});
    // Shows that the request did arrive, so the failure comes from the peer's silence and not from
    // a wrong address. The number is left open because unanswered requests are sent again.
    EXPECT_GE(silent->countReceived(QStringLiteral("REGISTER ")), 1);
}

TEST_F(SipEngineTest, ANumberWithAHashIsDialledEscaped)
{
    auto callee = peer(QStringLiteral("uas_answer.xml"), {{QStringLiteral("ring_ms"), QStringLiteral("300")}}, {}, 1);
    startEngineFor(callee->address());
    // callAddress() takes no server argument, so the list and the index are set for it here. The
    // index counts from 1: with a single server in the list, 1 is that server.
    h.state.config.SipServers = {callee->address()};
    h.state.sip.intSipServerIndex = 1;
    // The dial action's address: "#" cannot stand in a SIP user part.
    dial(QStringLiteral("*123#"), callee->address(), h.dial.callAddress(QStringLiteral("*123#")));
    ASSERT_TRUE(h.pumpUntil([&] { return h.state.call.bConnected; }, 10000)) << h.view.status.toStdString();
    // "#" is byte 0x23 and so becomes "%23", while "*" is allowed in a user part and stays.
    EXPECT_FALSE(callee->received(QStringLiteral("INVITE sip:*123%23@") + callee->address()).isEmpty());
    hangUp();
    // The result is not checked: this only gives the hang-up time to finish before the peer and
    // the engine are taken down.
    h.pumpUntil([&] { return !h.state.call.bCallActive; }, 5000);
}

TEST_F(SipEngineTest, OutboundCallConnectsSendsDtmfAndHangsUp)
{
    // The same port goes to the listener and into the scenario, which is how the engine's media
    // ends up at the listener.
    const int rtpPort = TelephonyHarness::freeUdpPort(true);
    RtpListener far(rtpPort);
    // With calls set to 1 sipp exits by itself after this call, and the end of the test relies on
    // that.
    auto callee = peer(QStringLiteral("uas_answer.xml"), {{QStringLiteral("rtp_port"), QString::number(rtpPort)},
                                                          {QStringLiteral("ring_ms"), QStringLiteral("300")}},
                       {}, 1);
    startEngineFor(callee->address());
    dial(QStringLiteral("4420"), callee->address());
    ASSERT_TRUE(h.pumpUntil([&] { return h.state.call.bConnected; }, 10000)) << h.view.status.toStdString();
    EXPECT_EQ(h.view.status, u"Connected to: 4420");
    EXPECT_TRUE(h.logText().contains(QStringLiteral(":Ringing At : 4420\n")));
    const QStringList invites = callee->received(QStringLiteral("INVITE sip:4420@") + callee->address());
    ASSERT_FALSE(invites.isEmpty());
    // The events leave with the payload type the offer gave telephone-event.
    ASSERT_TRUE(invites.first().contains(QStringLiteral("telephone-event/8000")));
    // Dynamic payload types are agreed anew in each offer, so the number is read from this INVITE.
    // It must be set before the first poll, or the events could not be told from the audio.
    far.eventPayloadType = RtpListener::eventPayloadTypeIn(invites.first());

    // The media flows a moment after the answer.
    h.pumpUntil([&] {
        far.poll();
        return far.packets > 5;
    }, 3000);
    // Sent only after packets have been seen, as a digit sent before the media runs could be lost.
    // The wait above is not asserted; if no media came, the packet count in the message below
    // tells so.
    engine.sipxSendDTMF(5, 5);
    h.pumpUntil([&] {
        far.poll();
        return far.events.contains(5);
    }, 3000);
    EXPECT_TRUE(far.events.contains(5)) << far.packets << " RTP packets, no event";

    hangUp();
    ASSERT_TRUE(h.pumpUntil([&] { return !h.state.call.bCallActive; }, 5000));
    EXPECT_EQ(h.view.status, u"Disconnected");
    EXPECT_EQ(h.view.cues.last(), u"Hangup.wav");
    EXPECT_TRUE(h.pumpUntil([&] { return !callee->isRunning(); }, 5000));
    // sipp exits with 0 only when its calls went through the scenario as written, so this covers
    // the order of the messages as well, the closing BYE included.
    EXPECT_EQ(callee->exitCode(), 0) << callee->errors().toStdString();
    EXPECT_EQ(callee->countReceived(QStringLiteral("BYE ")), 1);
    // The engine keeps no history of its own and no ZRTP secrets.
    const QStringList kept = QDir(fixture.path(QStringLiteral("engine/engine"))).entryList(QDir::Files);
    EXPECT_FALSE(kept.contains(QStringLiteral("call-history.db"))) << kept.join(u' ').toStdString();
    EXPECT_FALSE(kept.contains(QStringLiteral("zrtp-secrets.db"))) << kept.join(u' ').toStdString();
}

TEST_F(SipEngineTest, FarSideHangsUp)
{
    auto callee = peer(QStringLiteral("uas_answer.xml"), {{QStringLiteral("rtp_port"), QString::number(TelephonyHarness::freeUdpPort(true))},
                                                          {QStringLiteral("ring_ms"), QStringLiteral("100")},
                                                          {QStringLiteral("hangup_ms"), QStringLiteral("800")}});
    startEngineFor(callee->address());
    dial(QStringLiteral("5551234"), callee->address());
    ASSERT_TRUE(h.pumpUntil([&] { return h.state.call.bConnected; }, 10000));
    // Has to be set before the pump below, because that is where the far side's hang-up, due about
    // 800 ms into the call, gets handled.
    h.state.call.intCallSeconds = 1; // the clock ran
    ASSERT_TRUE(h.pumpUntil([&] { return !h.state.call.bCallActive; }, 10000));
    EXPECT_EQ(h.view.status, u"Disconnected. Getting last call data");
    EXPECT_TRUE(h.logText().contains(QStringLiteral(":Call Disconnected, Cause = CAUSE_NORMAL\n")));
}

TEST_F(SipEngineTest, RefusedCallsShowTheirCause)
{
    // A null code means that the scenario takes no such key. The 404 and 480 rows share one
    // scenario and differ only in the code it is given.
    const struct
    {
        const char *scenario;
        const char *code;
        const char *status;
    } cases[] = {
        {"uas_busy.xml", nullptr, "Call Failed: Unable to contact server (4035)"},
        {"uas_code.xml", "404", "Call Failed: Unable to contact server (4034)"},
        {"uas_code.xml", "480", "Call Failed: Unable to contact server (4036)"},
    };
    for (const auto &c : cases)
    {
        QMap<QString, QString> keys;
        if (c.code)
            keys.insert(QStringLiteral("code"), QString::fromLatin1(c.code));
        auto callee = peer(QString::fromLatin1(c.scenario), keys);
        // Each round has a new peer on another address, so the engine must be started again with
        // that peer as its proxy. In the first round this runs before any start.
        h.walk.SipShutdown();
        startEngineFor(callee->address());
        dial(QStringLiteral("4420"), callee->address());
        // Waits on bLineBusy and not on bCallActive, since a refused call never becomes active and
        // a wait on that flag would be over before the refusal came.
        ASSERT_TRUE(h.pumpUntil([&] { return !h.state.call.bLineBusy; }, 10000)) << c.scenario;
        EXPECT_EQ(h.view.status, QString::fromLatin1(c.status)) << c.scenario << " " << (c.code ? c.code : "");
        EXPECT_FALSE(h.machine.lastCallDetailDue());
    }
}

TEST_F(SipEngineTest, EachDialOffersItsCodecList)
{
    // In turn on one engine: a list the engine has none of keeps the last.
    const struct
    {
        const char *codecs;
        const char *offered; // the static payload types of the INVITE's m=audio line
        bool noneKnown;
    } cases[] = {
        {"g729 audio/telephone-event", "18", false},
        {"pcmu audio/telephone-event", "0", false},
        {"pcmu audio/telephone-event", "0", false},
        {"nonesuch audio/telephone-event", "0", true},
        {"nonesuch audio/telephone-event", "0", true},
        {"g729 pcmu audio/telephone-event", "0 18", false}, // in the engine's own order
        {"g729 audio/telephone-event", "18", false},
    };
    auto callee = peer(QStringLiteral("uas_busy.xml"));
    startEngineFor(callee->address());
    // Captures the list of payload types after the port. "m=audio 7078 RTP/AVP 18 96" gives " 18
    // 96", which is split into 18 and 96; the 96 is dropped below and "18" remains.
    static const QRegularExpression media(QStringLiteral("\\nm=audio \\d+ RTP/AVP((?: \\d+)*)"));
    int dials = 0;
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.codecs);
        const QString noneLine = QStringLiteral("SIP engine has none of the codecs \"%1\"").arg(QLatin1String(c.codecs));
        // engineLines grows over the whole test and both "nonesuch" rows log the same text, so the
        // check is on the increase: from 0 to 1 at the first and from 1 to 2 at the second.
        const qsizetype saidBefore = engineLines.filter(noneLine).size();
        CallState &call = h.state.call;
        call.bLineBusy = true;
        // Called directly because dial() would set g729 itself and hide the list under test.
        engine.placeCall(h.state.sip.hInst, h.state.sip.hLine, QString::fromLatin1(c.codecs),
                         QStringLiteral("4420@") + callee->address(), call.hCall);
        ++dials;
        ASSERT_TRUE(h.pumpUntil([&] { return !h.state.call.bLineBusy; }, 10000)) << h.view.status.toStdString();
        const QStringList invites = callee->received(QStringLiteral("INVITE "));
        // The peer's log covers all the dials so far. One INVITE per dial means that the last one
        // belongs to this round, which the next line relies on.
        ASSERT_EQ(invites.size(), dials);
        QStringList offered = media.match(invites.last()).captured(1).split(u' ', Qt::SkipEmptyParts);
        // The events' dynamic type (96 and up) follows every list.
        offered.removeIf([](const QString &type) { return type.toInt() >= 96; });
        EXPECT_EQ(offered.join(u' '), QString::fromLatin1(c.offered));
        // The engine says so at each dial whose list it cannot use.
        EXPECT_EQ(engineLines.filter(noneLine).size(), saidBefore + (c.noneKnown ? 1 : 0));
    }
}

TEST_F(SipEngineTest, IncomingCallAnswered)
{
    // No peer stands behind this address: the engine only has to be up and listening. It is
    // started before the caller, whose first INVITE goes to ClientPort at once.
    startEngineFor(QStringLiteral("127.0.0.1:%1").arg(TelephonyHarness::freeUdpPort()));
    auto caller = peer(QStringLiteral("uac_incoming_answered.xml"), {{QStringLiteral("talk_ms"), QStringLiteral("500")}},
                       QStringLiteral("127.0.0.1:%1").arg(h.state.settings.ClientPort));
    ASSERT_TRUE(h.pumpUntil([&] { return h.view.incomingWindowOpen; }, 10000));
    h.machine.incomingCall().accept(); // the window's Accept
    ASSERT_TRUE(h.pumpUntil([&] { return h.state.call.bConnected; }, 10000));
    // The trailing space is part of the caller id and is carried into the status text, so both
    // comparisons include it.
    EXPECT_EQ(h.state.call.sCallerId, u"Alice Example ");
    EXPECT_EQ(h.view.status, u"Connected to: Alice Example ");
    EXPECT_EQ(h.view.cues.first(), u"ringing.wav");
    // Nothing is hung up on this side: the caller ends the call after its talk_ms of 500.
    ASSERT_TRUE(h.pumpUntil([&] { return !h.state.call.bCallActive; }, 10000));
    EXPECT_EQ(h.view.status, u"Disconnected");
    ASSERT_TRUE(caller->waitForFinished(5000));
    EXPECT_EQ(caller->exitCode(), 0) << caller->errors().toStdString();
}

TEST_F(SipEngineTest, IncomingCallRejectedWith403)
{
    startEngineFor(QStringLiteral("127.0.0.1:%1").arg(TelephonyHarness::freeUdpPort()));
    auto caller = peer(QStringLiteral("uac_incoming_rejected.xml"), {},
                       QStringLiteral("127.0.0.1:%1").arg(h.state.settings.ClientPort));
    ASSERT_TRUE(h.pumpUntil([&] { return h.view.incomingWindowOpen; }, 10000))
        << caller->errors().toStdString() << caller->messages().toStdString() << caller->arguments().join(u' ').toStdString();
    h.machine.incomingCall().reject(); // the window's Reject
    ASSERT_TRUE(h.pumpUntil([&] { return !h.state.call.bLineBusy; }, 5000));
    ASSERT_TRUE(caller->waitForFinished(5000));
    // An exit code of 0 means the caller got the refusal its scenario expects; the count below
    // pins the code to 403.
    EXPECT_EQ(caller->exitCode(), 0) << caller->errors().toStdString();
    EXPECT_EQ(caller->countReceived(QStringLiteral("SIP/2.0 403")), 1);
}

TEST_F(SipEngineTest, EncryptionServerThatDoesNotResolveIsPassedOver)
{
    auto encryption = peer(QStringLiteral("registrar_by_uri.xml"), {{QStringLiteral("other_code"), QStringLiteral("200")}});
    // A label over 63 characters fails in the resolver itself: no query leaves this machine.
    h.state.config.EncryptionServers = {QString(64, u'x') + QStringLiteral(".invalid:5070"), encryption->address()};
    h.state.config.SipServers = {QStringLiteral("127.0.0.1:%1").arg(TelephonyHarness::freeUdpPort())};
    h.walk.beginLogin();
    ASSERT_TRUE(loginEnds());
    EXPECT_TRUE(h.login.messages.isEmpty()) << h.login.messages.join(u'|').toStdString();
    EXPECT_EQ(h.login.completed, 1);
    // The walk changes the configured list itself: the entry that did not resolve is no longer at
    // its head, and the server that worked is.
    EXPECT_EQ(h.state.config.EncryptionServers.first(), encryption->address());
}

TEST_F(SipEngineTest, ChosenDevicesReachTheCalls)
{
    // The test sound server's null devices, by the descriptions the program keeps.
    engine.setAudioDevices(QStringLiteral("Null Output"), QStringLiteral("Null Input"));
    startEngineFor(QStringLiteral("127.0.0.1:%1").arg(TelephonyHarness::freeUdpPort()));
    // The engine puts a prefix and ": " before the description, so only the end of the name is
    // compared.
    EXPECT_TRUE(engine.playbackDevice().endsWith(QStringLiteral(": Null Output"))) << engine.playbackDevice().toStdString();
    EXPECT_TRUE(engine.captureDevice().endsWith(QStringLiteral(": Null Input"))) << engine.captureDevice().toStdString();

    // A device the engine does not know leaves it on its default.
    h.walk.SipShutdown();
    // Devices are chosen while the engine is stopped, here as in the first half, and the start
    // that follows picks them up.
    engine.setAudioDevices(QStringLiteral("No Such Card"), QString());
    startEngineFor(QStringLiteral("127.0.0.1:%1").arg(TelephonyHarness::freeUdpPort()));
    EXPECT_FALSE(engine.playbackDevice().contains(QStringLiteral("No Such Card")));
}
