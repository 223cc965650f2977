// Prints what the guard in front of the SIP parser costs: OPTIONS per second
// the real engine answers with the guard and without it (rounds interleaved),
// from eight senders taking turns (what the inspection costs) and from one
// sender flooding (what its share of the engine holds it to); and the
// engine's memory per 1,000 calls placed to a local sipp callee after the
// first 100, and 40 s after the last.
// Usage: sip_guard_bench [calls]   (default 1000; 0 skips the calls)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/engine/linphone_engine.h"
#include "core/engine/sip_receive_guard.h"
#include "support/process_memory.h"
#include "support/sip_probe.h"
#include "support/sipp_peer.h"
#include "support/telephony_harness.h"

namespace
{
    double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0 : values[values.size() / 2];
    }

    // OPTIONS answered per second from senders taking turns, one at a time
    // from each, count in all.
    double optionsPerSecondTakingTurns(std::vector<std::unique_ptr<SipProbe>> &senders, int round, int count)
    {
        QElapsedTimer clock;
        clock.start();
        int answered = 0;
        for (int turn = 0; answered < count && clock.elapsed() < 30000; ++turn)
        {
            const QByteArray id = "t" + QByteArray::number(round) + "-" + QByteArray::number(turn) + "-";
            for (std::size_t i = 0; i < senders.size(); ++i)
                senders[i]->send(senders[i]->request("OPTIONS", id + QByteArray::number(int(i))));
            for (std::size_t i = 0; i < senders.size(); ++i)
                answered += senders[i]->answerTo(id + QByteArray::number(int(i)), 1000) ? 1 : 0;
        }
        return answered * 1000.0 / double(std::max<qint64>(1, clock.elapsed()));
    }

    // OPTIONS answered per second from one sender, count of them with at most
    // window unanswered.
    double optionsPerSecond(SipProbe &probe, int round, int count, int window)
    {
        QElapsedTimer clock;
        clock.start();
        int sent = 0;
        int answered = 0;
        const QByteArray prefix = "r" + QByteArray::number(round) + "-";
        while (answered < count && clock.elapsed() < 30000)
        {
            while (sent < count && sent - answered < window)
                probe.send(probe.request("OPTIONS", prefix + QByteArray::number(sent++)));
            if (probe.answerTo(prefix + QByteArray::number(answered), 1000))
                ++answered;
            else
                sent = answered; // lost on the way: send again from there
        }
        return answered * 1000.0 / double(std::max<qint64>(1, clock.elapsed()));
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::atoi(argv[1]) : 1000;
    StateFixture fixture;
    LinphoneEngine engine(fixture.path(QStringLiteral("engine")), nullptr);
    TelephonyHarness h(engine);
    Settings &settings = h.state.settings;
    settings.ClientPort = TelephonyHarness::freeUdpPort();
    settings.RtpPortStart = TelephonyHarness::freeUdpPort(true);

    SippPeer::Options options;
    options.scenario = QStringLiteral("uas_answer.xml");
    options.keys = {{QStringLiteral("rtp_port"), QString::number(TelephonyHarness::freeUdpPort(true))},
                    {QStringLiteral("ring_ms"), QStringLiteral("0")}};
    SippPeer callee(options);
    QString error;
    if (calls > 0 && !callee.start(&error))
    {
        std::fprintf(stderr, "sipp: %s\n", qPrintable(error));
        return 1;
    }
    const QString peer = calls > 0 ? callee.address() : QStringLiteral("127.0.0.1:5999");
    SipSession &sip = h.state.sip;
    engine.sipxInitialize(sip.hInst, settings.ClientPort, settings.ClientPort, -1, settings.RtpPortStart, 1,
                          QStringLiteral("1001@") + peer, QString(), false, QString(), QString(), QString());
    engine.sipxConfigSetOutboundProxy(sip.hInst, peer);
    engine.sipxLineAdd(sip.hInst, QStringLiteral("1001@") + peer, sip.hLine, 0);

    SipProbe probe(settings.ClientPort);
    std::vector<std::unique_ptr<SipProbe>> senders;
    for (int i = 0; i < 8; ++i)
        senders.push_back(std::make_unique<SipProbe>(settings.ClientPort));
    std::vector<double> turns[2];
    std::vector<double> flood[2];
    optionsPerSecond(probe, 0, 500, 32); // warm up
    for (int round = 1; round <= 12; ++round)
    {
        const bool on = round % 2 == 1;
        SipReceiveGuard::setEnabled(on);
        turns[on].push_back(optionsPerSecondTakingTurns(senders, round, 3000));
        flood[on].push_back(optionsPerSecond(probe, round, 3000, 32));
    }
    SipReceiveGuard::setEnabled(true);
    std::printf("OPTIONS answered per second, median of 6 interleaved rounds of 3000:\n");
    std::printf("  %-34s %10s %10s %8s\n", "", "guard", "no guard", "ratio");
    const auto line = [](const char *label, const std::vector<double> *values) {
        const double with = median(values[1]);
        const double without = median(values[0]);
        std::printf("  %-34s %10.0f %10.0f %8.3f\n", label, with, without, without > 0 ? with / without : 0);
    };
    line("8 senders taking turns", turns);
    line("1 sender, 32 in flight", flood);

    if (calls <= 0)
        return 0;
    CallState &call = h.state.call;
    long at100 = 0;
    long heapAt100 = 0;
    int placed = 0;
    for (int i = 1; i <= calls + 100; ++i)
    {
        call.bLineBusy = true;
        call.sDialedNumber = QStringLiteral("4420");
        engine.sipxConfigSetAudioCodecByName(sip.hInst, QStringLiteral("g729"));
        engine.sipxCallCreate(sip.hInst, sip.hLine, call.hCall);
        engine.sipxCallConnect(call.hCall, QStringLiteral("4420@") + peer);
        if (!h.pumpUntil([&] { return call.bConnected; }, 10000))
        {
            std::fprintf(stderr, "call %d did not connect: %s\n", i, qPrintable(h.view.status));
            break;
        }
        call.bLineBusy = false;
        call.bCallActive = true;
        engine.sipxCallReject(call.hCall, 403, QString());
        engine.sipxCallDestroy(call.hCall);
        h.pumpUntil([&] { return !call.bCallActive; }, 5000);
        ++placed;
        if (i == 100)
        {
            at100 = residentKiB();
            heapAt100 = heapInUseKiB();
        }
    }
    const long after = residentKiB();
    const long heapAfter = heapInUseKiB();
    if (placed > 100)
    {
        const double per1000 = 1000.0 / double(placed - 100);
        std::printf("calls: %d placed; after call 100 -> the end: resident %ld -> %ld KiB (%.0f KiB per 1,000 calls), "
                    "heap in use %ld -> %ld KiB (%.0f KiB per 1,000 calls)\n",
                    placed, at100, after, double(after - at100) * per1000, heapAt100, heapAfter,
                    double(heapAfter - heapAt100) * per1000);
        // The engine keeps each call's transactions for 32 s after it ends.
        h.pumpUntil([] { return false; }, 40000);
        std::printf("40 s after the last call: resident %ld KiB, heap in use %ld KiB\n", residentKiB(), heapInUseKiB());
    }
    h.walk.SipShutdown();
    return 0;
}
