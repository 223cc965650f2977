// Hostile datagrams against the real engine (liblinphone) on 127.0.0.1: what
// the guard in front of its parser turns away, and that the engine still
// hears everyone afterwards.
#include <QFile>
#include <QTcpServer>
#include <QTemporaryFile>
#include <fcntl.h>
#include <belle-sip/belle-sip.h>
#include <gtest/gtest.h>
#include <string>
#include <atomic>
#include <functional>
#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/engine/library_internals.h"
#include "core/engine/library_routine.h"
#include "core/engine/linphone_engine.h"
#include "core/engine/sip_receive_guard.h"
#include "core/engine/sip_sender_channels.h"
#include "core/engine/sip_stream_guard.h"
#include "support/loopback_engine_test.h"
#include "support/process_memory.h"
#include "support/sip_probe.h"
#include "support/sipp_peer.h"
#include "support/telephony_harness.h"

namespace
{
    // Everything written to fd 2 while it lives goes to a file instead.
    class StderrCapture
    {
    public:
        StderrCapture()
        {
            m_file.open();
            std::fflush(stderr);
            m_saved = ::dup(2);
            ::dup2(m_file.handle(), 2);
        }
        ~StderrCapture() { restore(); }
        QByteArray restore()
        {
            if (m_saved >= 0)
            {
                std::fflush(stderr);
                ::dup2(m_saved, 2);
                ::close(m_saved);
                m_saved = -1;
            }
            QFile again(m_file.fileName());
            again.open(QIODevice::ReadOnly);
            return again.readAll();
        }

    private:
        QTemporaryFile m_file;
        int m_saved = -1;
    };

    using SipGuardTest = LoopbackEngineTest;

    QByteArray sdp(int port)
    {
        return "v=0\r\no=probe 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio "
               + QByteArray::number(port) + " RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
    }
}

TEST_F(SipGuardTest, HostileDatagramsLeaveEveryoneHeard)
{
    startEngine();
    ASSERT_TRUE(SipReceiveGuard::engaged());
    SipProbe probe(port());
    const QByteArray body = sdp(probe.port() + 2);
    const QByteArray invite = probe.request("INVITE", "seed", {}, body);
    // As many headers as one datagram holds (20,000 would not fit in one).
    const QByteArray headersFilling = QByteArray("x:\r\n").repeated(16000);
    QByteArray headers100;
    for (int i = 0; i < 100; ++i)
        headers100 += "X-H" + QByteArray::number(i) + ": v\r\n";
    QByteArray withNul = probe.request("INVITE", "nul", {}, body);
    withNul.replace("From: <", QByteArray("From: \"Al\0ice\" <", 17));

    const struct
    {
        const char *label;
        QByteArray datagram;
    } cases[] = {
        {"5,000-character Request-URI parameter",
         probe.request("INVITE", "uri", {}, body, "sip:1001@" + probe.there() + ";p=" + QByteArray(5000, 'q'))},
        {"NUL in the From display name", withNul},
        {"Content-Length beyond the body",
         QByteArray(invite).replace("Content-Length: " + QByteArray::number(body.size()), "Content-Length: 5000")},
        {"Content-Length of 2^64", QByteArray(invite).replace("Content-Length: " + QByteArray::number(body.size()),
                                                              "Content-Length: 18446744073709551616")},
        {"16,000 headers", probe.request("INVITE", "many", headersFilling, body)},
        {"100 headers", probe.request("OPTIONS", "hundred", headers100)},
        {"64 KB", probe.request("OPTIONS", "large", "X-Fill: " + QByteArray(65000, 'x') + "\r\n")},
        {"header cut in the middle", invite.left(invite.indexOf("Call-ID"))},
        {"a 300-character host",
         probe.request("OPTIONS", "host", "Record-Route: <sip:" + QByteArray(300, 'h') + ";lr>\r\n")},
        {"gzip body", probe.request("INVITE", "gzip", "Content-Encoding: gzip\r\n", body)},
    };
    int number = 0;
    for (const auto &c : cases)
    {
        ++number;
        ASSERT_TRUE(probe.send(c.datagram)) << c.label << ": " << c.datagram.size() << " bytes";
        // No answer, or a refusal: never a call.
        const int answer = probe.answerTo("seed", 300);
        EXPECT_TRUE(answer == 0 || answer == 400) << c.label << ": " << answer;
        // The engine hears the same sender and a new one at once.
        qint64 same = 0;
        qint64 fresh = 0;
        EXPECT_EQ(probe.options("after" + QByteArray::number(number), 3000, &same), 200) << c.label;
        SipProbe other(port());
        EXPECT_EQ(other.options("other" + QByteArray::number(number), 3000, &fresh), 200) << c.label;
        std::printf("after %s: OPTIONS answered in %lld ms (same sender), %lld ms (another)\n", c.label,
                    static_cast<long long>(same), static_cast<long long>(fresh));
    }
    EXPECT_EQ(h.state.call.hCall, 0);
    // What was turned away is said in the diagnostic log, once for each kind.
    h.pumpUntil([&] { return engineLog.join('\n').contains(QStringLiteral("a NUL or control byte")); }, 2000);
    const QString log = engineLog.join('\n');
    EXPECT_TRUE(log.contains(QStringLiteral("SIP guard: 1 datagram turned away, a NUL or control byte")))
        << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("over 8192 bytes")), 1) << log.toStdString();
}

TEST_F(SipGuardTest, RequestsThePhoneDoesNotServeAreRefused)
{
    startEngine();
    SipProbe probe(port());
    for (const QByteArray method : {"SUBSCRIBE", "NOTIFY", "PUBLISH", "REFER"})
    {
        QByteArray extra = "Event: presence\r\nExpires: 60\r\n";
        if (method == "REFER")
            extra = "Refer-To: <sip:0900123@127.0.0.1:5999>\r\n";
        probe.send(probe.request(method, method.toLower(), extra));
        EXPECT_EQ(probe.answerTo(method.toLower(), 2000), 405) << method.constData();
        EXPECT_TRUE(probe.lastAnswer.contains("\r\nAllow: INVITE, ACK, CANCEL, BYE, OPTIONS")) << method.constData();
        EXPECT_TRUE(probe.lastAnswer.contains(";tag=")) << method.constData();
    }
    // MESSAGE stays refused by the engine itself, and OPTIONS answered.
    probe.send(probe.request("MESSAGE", "message", "Content-Type: text/plain\r\n", "hello"));
    EXPECT_EQ(probe.answerTo("message", 2000), 488);
    EXPECT_EQ(probe.options("options"), 200);
}

TEST_F(SipGuardTest, MalformedMessagesWriteNothingToTheTerminal)
{
    StderrCapture capture;
    startEngine();
    SipProbe probe(port());
    // Each passes the guard (whole, bounded) but not the parser.
    const QByteArray broken[] = {
        "INVITE sip:1001@" + probe.there()
            + " SIP/2.0\r\nVia: SIP/2.0/UDP\r\nFrom: <<<>>>\r\nTo: x\r\n"
              "Call-ID: broken1@probe\r\nCSeq: x INVITE\r\nContent-Length: 0\r\n\r\n",
        "OPTIONS sip:1001@" + probe.there() + " SIP/2.0\r\nVia: SIP/2.0/UDP " + probe.here()
            + "\r\nFrom sip:x\r\n"
              "Content-Length: 0\r\n\r\n",
        probe.request("INVITE", "broken3", "Content-Type: application/sdp\r\n", "v=x\r\nm=audio port\r\n"),
    };
    for (const QByteArray &datagram : broken)
        probe.send(datagram);
    EXPECT_EQ(probe.options("afterbroken"), 200);
    const QByteArray written = capture.restore();
    EXPECT_TRUE(written.isEmpty()) << written.left(2000).constData();
}

TEST_F(SipGuardTest, LargeDatagramsCostNoLastingMemory)
{
    if (addressSanitized())
        GTEST_SKIP() << "the sanitizer keeps freed memory aside";
    startEngine();
    SipProbe probe(port());
    const QByteArray large = probe.request("OPTIONS", "large", "X-Fill: " + QByteArray(65000, 'x') + "\r\n");
    // The sender's channel exists before the measure.
    ASSERT_EQ(probe.options("warm"), 200);
    const long before = residentKiB();
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(probe.send(large));
    ASSERT_EQ(probe.options("cool"), 200);
    const long grown = residentKiB() - before;
    std::printf("20 datagrams of 64 KB: resident memory %+ld KiB\n", grown);
    EXPECT_LE(grown, 2048);
}

TEST_F(SipGuardTest, ANulFromTheServersAddressDoesNotCutTheLine)
{
    // The datagram comes from the very address the callee answers from.
    const int serverPort = TelephonyHarness::freeUdpPort();
    startEngine(QStringLiteral("127.0.0.1:%1").arg(serverPort));
    {
        SipProbe spoofed(port(), serverPort);
        ASSERT_EQ(spoofed.port(), serverPort);
        QByteArray withNul = spoofed.request("INVITE", "nul", {}, sdp(serverPort + 2));
        withNul.replace("From: <", QByteArray("From: \"Al\0ice\" <", 17));
        spoofed.send(withNul);
        EXPECT_EQ(spoofed.options("spoofed"), 200);
    }
    SippPeer::Options options;
    options.scenario = QStringLiteral("uas_answer.xml");
    options.localPort = serverPort;
    options.calls = 1;
    options.keys = {{QStringLiteral("rtp_port"), QString::number(TelephonyHarness::freeUdpPort(true))},
                    {QStringLiteral("ring_ms"), QStringLiteral("100")}};
    SippPeer callee(options);
    QString error;
    ASSERT_TRUE(callee.start(&error)) << error.toStdString();
    ASSERT_EQ(callee.port(), serverPort);

    CallState &call = h.state.call;
    call.bLineBusy = true;
    call.sDialedNumber = QStringLiteral("4420");
    engine.sipxConfigSetAudioCodecByName(h.state.sip.hInst, QStringLiteral("g729"));
    engine.sipxCallCreate(h.state.sip.hInst, h.state.sip.hLine, call.hCall);
    engine.sipxCallConnect(call.hCall, QStringLiteral("4420@") + callee.address());
    EXPECT_TRUE(h.pumpUntil([&] { return call.bConnected; }, 10000)) << h.view.status.toStdString();
    call.bLineBusy = false;
    call.bCallActive = true;
    engine.sipxCallReject(call.hCall, 403, QString());
    engine.sipxCallDestroy(call.hCall);
    EXPECT_TRUE(h.pumpUntil([&] { return !call.bCallActive; }, 5000));
}

TEST_F(SipGuardTest, AnInviteSentAgainAfterItsAnswerIsAnsweredAgain)
{
    startEngine();
    SipProbe probe(port());
    const QByteArray contact = "Contact: <sip:2001@" + probe.here() + ">\r\n";
    const struct
    {
        const char *label;
        QByteArray invite;
    } cases[] = {
        {"with an offer",
         probe.request("INVITE", "again1", contact + "Content-Type: application/sdp\r\n", sdp(probe.port() + 2))},
        {"without an offer", probe.request("INVITE", "again2", contact)},
        {"with an offer the engine refuses",
         probe.request("INVITE", "again3", contact + "Content-Type: application/sdp\r\n", "v=0\r\n")},
    };
    int number = 0;
    for (const auto &c : cases)
    {
        const QByteArray callId = "again" + QByteArray::number(++number);
        probe.send(c.invite);
        // The program hands on the ringing call and refuses it, or the engine refuses it.
        EXPECT_TRUE(h.pumpUntil([&] { return probe.answerTo(callId, 10) >= 180; }, 5000)) << c.label;
        h.pumpUntil([] { return false; }, 300);
        // A retransmission (the first answer lost on the way) after the answer.
        probe.send(c.invite);
        h.pumpUntil([] { return false; }, 300);
        EXPECT_EQ(probe.options("afteragain" + QByteArray::number(number)), 200) << c.label;
    }
}

TEST(SipParser, AMessageItReadsNothingOfIsNoMessage)
{
    // The engine's channel would keep such a message without a reference and
    // free it twice; the parser's replacement gives none.
    const std::string text = "SIP/2.0 486 Busy Here\r\nVia: SIP/2.0/UDP 127.0.0.1:40;branch=z9hG4bK-1\r\n"
                             "From: <sip:2001@127.0.0.1>;tag=f1\r\nTo: <sip:1001@127.0.0.1>;tag=t1\r\n"
                             "Call-ID: c1\r\nCSeq: 20 INVITE\r\n;Content-Length: 0\r\n\r\n";
    size_t read = 99;
    EXPECT_EQ(belle_sip_message_parse_raw(text.data(), text.size(), &read), nullptr);
    EXPECT_EQ(read, 0u);
    // A whole message still parses, all of it read.
    const std::string whole = text.substr(0, text.find(";Content")) + "Content-Length: 0\r\n\r\n";
    belle_sip_message_t *message = belle_sip_message_parse_raw(whole.data(), whole.size(), &read);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(read, whole.size());
    belle_sip_object_unref(message);
}

TEST_F(SipGuardTest, ARoutineTheLibraryLacksIsSaidOnceInTheLog)
{
    startEngine();
    // What a replacement meets when the library has no routine of its name.
    EXPECT_EQ(findLibraryRoutine("kalimbara_no_such_routine"), nullptr);
    const QString line =
        QStringLiteral("SIP engine: the library has no routine kalimbara_no_such_routine; it is not replaced");
    ASSERT_TRUE(h.pumpUntil([&] { return engineLog.contains(line); }, 10000)) << engineLog.join(u'\n').toStdString();
    EXPECT_EQ(findLibraryRoutine("kalimbara_no_such_routine"), nullptr);
    // The engine has gone round since (it answered a request), and what it
    // said meanwhile is written with the next event taken.
    SipProbe probe(port());
    ASSERT_EQ(probe.options("after"), 200);
    h.pump.tick();
    EXPECT_EQ(engineLog.count(line), 1);
}

TEST(SipChannel, AMessageForNoChannelIsNotSent)
{
    // A transaction whose channel failed asks for its last answer to be sent
    // again on no channel; the replacement declines instead of crashing.
    const std::string text = "SIP/2.0 100 Trying\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-1\r\n"
                             "From: <sip:2001@127.0.0.1>;tag=f1\r\nTo: <sip:1001@127.0.0.1>\r\n"
                             "Call-ID: c1\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n";
    size_t read = 0;
    belle_sip_message_t *message = belle_sip_message_parse_raw(text.data(), text.size(), &read);
    ASSERT_NE(message, nullptr);
    belle_sip_object_ref(message);
    EXPECT_EQ(belle_sip_channel_queue_message(nullptr, message), -1);
    belle_sip_object_unref(message);
}

TEST_F(SipGuardTest, AFloodFromOneSenderDoesNotStarveAnother)
{
    startEngine();
    SipProbe loud(port());
    SipProbe quiet(port());
    ASSERT_EQ(quiet.options("before"), 200);
    const auto heldBack = [] { return SipReceiveGuard::counts()[std::size_t(SipDatagramGuard::Verdict::OverBudget)]; };
    const auto before = heldBack();
    // Each costs the engine some milliseconds (its Request-URI tail is near
    // the bound), and they come faster than it could ever take them.
    const QByteArray uri = "sip:1001@" + loud.there() + ";p=" + QByteArray(90, 'q');
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        for (int i = 0; flooding; ++i)
        {
            loud.send(loud.request("OPTIONS", "loud" + QByteArray::number(i), {}, {}, uri));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The other sender is still heard while the flood goes on.
    qint64 waited = 0;
    const int answer = quiet.options("during", 10000, &waited);
    flooding = false;
    flood.join();
    std::printf("during the flood, another sender was answered in %lld ms\n", static_cast<long long>(waited));
    EXPECT_EQ(answer, 200);
    EXPECT_GT(heldBack(), before);
}

TEST_F(SipGuardTest, ManySendersCostBoundedMemory)
{
    startEngine();
    {
        SipProbe warm(port());
        ASSERT_EQ(warm.options("warm"), 200);
    }
    const long before = heapInUseKiB();
    // Each sender the engine answers would keep a channel of 64 KB for an
    // hour; all of these are heard of late, so none takes another's place.
    int answered = 0;
    std::vector<std::unique_ptr<SipProbe>> senders;
    for (int i = 0; i < SipSenderChannels::maxSenders + 100; ++i)
    {
        senders.push_back(std::make_unique<SipProbe>(port()));
        const QByteArray id = "many" + QByteArray::number(i);
        senders.back()->send(senders.back()->request("OPTIONS", id));
        answered += senders.back()->answerTo(id, 100) == 200 ? 1 : 0;
    }
    const long grown = heapInUseKiB() - before;
    std::printf("%d new senders: %d answered, heap %+ld KiB\n", int(senders.size()), answered, grown);
    EXPECT_LE(SipSenderChannels::senderChannels(), SipSenderChannels::maxSenders);
    EXPECT_LT(answered, int(senders.size()));
    EXPECT_LE(grown, SipSenderChannels::maxSenders * 80);
    // Those already heard still are.
    EXPECT_EQ(senders.front()->options("firstagain"), 200);
    h.pumpUntil([&] { return engineLog.join('\n').contains(QStringLiteral("heard of late")); }, 2000);
    EXPECT_TRUE(
        engineLog.join('\n').contains(QStringLiteral("a new sender while 128 others are in use or heard of late")));
}

TEST_F(SipGuardTest, NewSendersTakeTheChannelsOfQuietOnes)
{
    // A transaction lives 64 T1, 3.2 s here; a sender heard within that keeps its channel.
    engine.setTimings({.retransmitMs = 50});
    startEngine();
    {
        SipProbe warm(port());
        ASSERT_EQ(warm.options("warm"), 200);
    }
    const long before = heapInUseKiB();
    std::vector<std::unique_ptr<SipProbe>> senders;
    // Each says one thing and goes quiet.
    for (int i = 0; i < SipSenderChannels::maxSenders; ++i)
    {
        senders.push_back(std::make_unique<SipProbe>(port()));
        senders.back()->send(senders.back()->request("OPTIONS", "quiet" + QByteArray::number(i)));
    }
    // Once they are quiet, a new sender is heard (before, none was, for an hour).
    SipProbe fresh(port());
    ASSERT_EQ(fresh.options("fresh", 30000), 200);
    // And so on: wave after wave, each one answered, in the same memory.
    int answered = 0;
    for (int i = 0; i < 2 * SipSenderChannels::maxSenders; ++i)
    {
        senders.push_back(std::make_unique<SipProbe>(port()));
        if (senders.back()->options("wave" + QByteArray::number(i), 30000) != 200)
            break;
        ++answered;
        EXPECT_LE(SipSenderChannels::senderChannels(), SipSenderChannels::maxSenders);
    }
    const long grown = heapInUseKiB() - before;
    std::printf("%d senders after %d: %d answered, heap %+ld KiB\n", 2 * SipSenderChannels::maxSenders,
                SipSenderChannels::maxSenders + 1, answered, grown);
    EXPECT_EQ(answered, 2 * SipSenderChannels::maxSenders);
    if (!addressSanitized())
    {
        EXPECT_LE(grown, SipSenderChannels::maxSenders * 80);
    }
}

TEST_F(SipGuardTest, ACallKeepsItsChannelWhileNewSendersCome)
{
    engine.setTimings({.retransmitMs = 50, .silentMediaSeconds = 600});
    startEngine();
    SipProbe caller(port());
    const QByteArray callId = "kept";
    caller.send(caller.request("INVITE", callId,
                               "Contact: <sip:2001@" + caller.here() + ">\r\nContent-Type: application/sdp\r\n",
                               sdp(caller.port() + 2)));
    ASSERT_TRUE(h.pumpUntil([&] { return h.view.incomingWindowOpen; }, 10000));
    h.machine.incomingCall().accept();
    int code = 0;
    ASSERT_TRUE(h.pumpUntil([&] { return (code = caller.answerTo(callId, 10)) >= 200; }, 10000));
    ASSERT_EQ(code, 200);
    const QByteArray answer = caller.lastAnswer;
    const int toAt = answer.indexOf("\r\nTo:") + 2;
    const QByteArray to = answer.mid(toAt, answer.indexOf("\r\n", toAt) - toAt);
    // In the dialog: the answer's To (its tag), a branch of its own.
    const auto inDialog = [&](const QByteArray &method, int sequence) {
        return caller.request(method, callId)
            .replace("branch=z9hG4bK-" + callId, "branch=z9hG4bK-" + callId + method)
            .replace("To: <sip:1001@" + caller.there() + ">", to)
            .replace("CSeq: 1 " + method, "CSeq: " + QByteArray::number(sequence) + " " + method);
    };
    caller.send(inDialog("ACK", 1));
    ASSERT_TRUE(h.pumpUntil([&] { return h.state.call.bConnected; }, 10000));

    // The caller says nothing more; every other channel fills and goes quiet.
    std::vector<std::unique_ptr<SipProbe>> senders;
    for (int i = 0; i < SipSenderChannels::maxSenders; ++i)
    {
        senders.push_back(std::make_unique<SipProbe>(port()));
        senders.back()->send(senders.back()->request("OPTIONS", "filler" + QByteArray::number(i)));
    }
    // New senders take their places; the call's channel, quiet longest, is not one of them.
    for (int i = 0; i < SipSenderChannels::maxSenders; ++i)
    {
        senders.push_back(std::make_unique<SipProbe>(port()));
        ASSERT_EQ(senders.back()->options("newcomer" + QByteArray::number(i), 30000), 200) << i;
    }
    sockaddr_in callerAddress{};
    callerAddress.sin_family = AF_INET;
    callerAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    callerAddress.sin_port = htons(quint16(caller.port()));
    EXPECT_TRUE(SipSenderChannels::hasChannel(reinterpret_cast<const sockaddr *>(&callerAddress)));
    h.pump.tick();
    EXPECT_TRUE(h.state.call.bConnected);

    // The caller hangs up, and is heard.
    caller.send(inDialog("BYE", 2));
    EXPECT_TRUE(h.pumpUntil(
        [&] { return caller.answerTo(callId, 10) == 200 && caller.lastAnswer.contains("CSeq: 2 BYE"); }, 10000));
    EXPECT_TRUE(h.pumpUntil([&] { return !h.state.call.bCallActive; }, 10000));
}

TEST_F(SipGuardTest, ACallWhoseDialogWouldGoOverTcpIsNotTaken)
{
    startEngine();
    // Answered, the engine would connect there for the dialog's requests and
    // read what comes back unguarded.
    QTcpServer elsewhere;
    ASSERT_TRUE(elsewhere.listen(QHostAddress::LocalHost));
    const QByteArray there = "127.0.0.1:" + QByteArray::number(elsewhere.serverPort()) + ";transport=tcp";
    SipProbe caller(port());
    const QByteArray offer = "Content-Type: application/sdp\r\n";
    const struct
    {
        const char *label;
        QByteArray extra;
    } cases[] = {
        {"its Contact", "Contact: <sip:2001@" + there + ">\r\n" + offer},
        {"its Record-Route",
         "Record-Route: <sip:" + there + ";lr>\r\nContact: <sip:2001@" + caller.here() + ">\r\n" + offer},
    };
    const auto turnedAway = [] {
        return SipReceiveGuard::counts()[std::size_t(SipDatagramGuard::Verdict::OtherTransport)];
    };
    int number = 0;
    for (const auto &c : cases)
    {
        const auto before = turnedAway();
        const QByteArray callId = "tcpdialog" + QByteArray::number(++number);
        caller.send(caller.request("INVITE", callId, c.extra, sdp(caller.port() + 2)));
        EXPECT_TRUE(h.pumpUntil([&] { return turnedAway() > before; }, 5000)) << c.label;
        EXPECT_EQ(caller.options("after" + callId), 200) << c.label;
        h.pump.tick();
        EXPECT_FALSE(h.view.incomingWindowOpen) << c.label;
    }
    EXPECT_FALSE(elsewhere.hasPendingConnections());
}

TEST_F(SipGuardTest, AHostileMessageOverTcpClosesItsConnection)
{
    startEngine();
    ASSERT_TRUE(SipStreamGuard::engaged());
    SipProbe udp(port());
    int number = 0;
    const struct
    {
        const char *label;
        std::function<QByteArray(const SipTcpConnection &)> message;
    } cases[] = {
        // Before the guard, this one took the engine 5 GB and never ended.
        {"a 5,000-character Request-URI parameter",
         [](const SipTcpConnection &c) {
             return c.request("OPTIONS", "uri", {}, {}, "sip:1001@" + c.there() + ";p=" + QByteArray(5000, 'q'));
         }},
        {"NUL in the From display name",
         [](const SipTcpConnection &c) {
             return c.request("OPTIONS", "nul").replace("From: <", QByteArray("From: \"Al\0ice\" <", 17));
         }},
        {"a Content-Length of 11 digits",
         [](const SipTcpConnection &c) {
             return c.request("OPTIONS", "length").replace("Content-Length: 0", "Content-Length: 99999999999");
         }},
        {"a header of 200 KB",
         [](const SipTcpConnection &c) {
             return c.request("OPTIONS", "large", "X-Fill: " + QByteArray(200000, 'x') + "\r\n");
         }},
        {"a Via that says UDP",
         [](const SipTcpConnection &c) { return c.request("OPTIONS", "via").replace("SIP/2.0/TCP", "SIP/2.0/UDP"); }},
        {"a gzip body",
         [](const SipTcpConnection &c) {
             return c.request("INVITE", "gzip", "Contact: <sip:2001@" + c.here() + ">\r\nContent-Encoding: gzip\r\n",
                              "zzzz");
         }},
    };
    for (const auto &c : cases)
    {
        const QByteArray id = QByteArray::number(++number);
        {
            SipTcpConnection hostile(port());
            ASSERT_TRUE(hostile.connected()) << c.label;
            hostile.send(c.message(hostile));
            EXPECT_EQ(hostile.answerTo("never", 5000), SipTcpConnection::closed) << c.label;
        }
        // The engine hears a new connection and every datagram at once.
        SipTcpConnection next(port());
        next.send(next.request("OPTIONS", "tcp" + id));
        EXPECT_EQ(next.answerTo("tcp" + id, 5000), 200) << c.label;
        EXPECT_EQ(udp.options("udp" + id), 200) << c.label;
    }
    EXPECT_EQ(h.state.call.hCall, 0);
}

TEST_F(SipGuardTest, MessagesOverTcpAreHeardWholeAndUnservedOnesRefused)
{
    startEngine();
    SipTcpConnection connection(port());
    ASSERT_TRUE(connection.connected());
    // Cut anywhere, and two at once after a keep-alive.
    for (const QByteArray callId : {"cut1", "cut2"})
    {
        const QByteArray message = connection.request("OPTIONS", callId);
        const int at = callId == "cut1" ? 5 : int(message.indexOf("\r\n\r\n")) + 2;
        connection.send(message.left(at));
        EXPECT_EQ(connection.answerTo(callId, 200), 0) << at;
        connection.send(message.mid(at));
        EXPECT_EQ(connection.answerTo(callId, 5000), 200) << at;
    }
    connection.send("\r\n\r\n" + connection.request("OPTIONS", "one") + connection.request("OPTIONS", "two"));
    EXPECT_EQ(connection.answerTo("one", 5000), 200);
    EXPECT_EQ(connection.answerTo("two", 5000), 200);
    // A REFER would have the engine call any address by itself.
    connection.send(connection.request("REFER", "refer", "Refer-To: <sip:0900123@127.0.0.1:5999>\r\n"));
    EXPECT_EQ(connection.answerTo("refer", 5000), 405);
    connection.send(connection.request("OPTIONS", "still"));
    EXPECT_EQ(connection.answerTo("still", 5000), 200);
}

TEST_F(SipGuardTest, ConnectionsLeftOpenOverTcpAreBounded)
{
    startEngine();
    {
        SipTcpConnection warm(port());
        warm.send(warm.request("OPTIONS", "warm"));
        ASSERT_EQ(warm.answerTo("warm", 5000), 200);
    }
    const long before = heapInUseKiB();
    // Each would keep a socket and a channel of about 90 KB for an hour.
    std::vector<std::unique_ptr<SipTcpConnection>> silent;
    for (int i = 0; i < SipStreamGuard::maxConnections + 100; ++i)
    {
        silent.push_back(std::make_unique<SipTcpConnection>(port()));
        ASSERT_TRUE(silent.back()->connected()) << i;
    }
    // One that speaks is heard, and the first ones have been let go.
    SipTcpConnection speaking(port());
    speaking.send(speaking.request("OPTIONS", "speaking"));
    EXPECT_EQ(speaking.answerTo("speaking", 5000), 200);
    EXPECT_EQ(silent.front()->answerTo("never", 5000), SipTcpConnection::closed);
    EXPECT_TRUE(h.pumpUntil([] { return SipStreamGuard::connections() <= SipStreamGuard::maxConnections; }, 5000))
        << SipStreamGuard::connections();
    const long grown = heapInUseKiB() - before;
    std::printf("%d connections left open: heap %+ld KiB\n", int(silent.size()), grown);
    if (!addressSanitized())
    {
        EXPECT_LE(grown, SipStreamGuard::maxConnections * 120);
    }
    h.pumpUntil([&] { return engineLog.join('\n').contains(QStringLiteral("dropped for a newer one")); }, 2000);
    EXPECT_TRUE(
        engineLog.join('\n').contains(QStringLiteral("a TCP connection dropped for a newer one while 32 were open")));
}
