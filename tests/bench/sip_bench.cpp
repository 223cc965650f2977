// Prints what the real engine costs against local sipp peers: registration
// time with a digest challenge, time from connect to the INVITE leaving and to
// ringing, and the idle CPU of a registered engine under the program's pump
// (which sleeps while no event waits).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

#include "support/sipp_peer.h"
#include "support/telephony_harness.h"
#include "core/telephony/event_pump.h"
#include "core/engine/linphone_engine.h"

namespace
{
    // A single LinphoneEngine is measured in three phases, and each phase starts an instance on
    // the same local port and uninitializes it before the next start. The first two phases read
    // the engine's events by polling, with the clock started just before the register or connect
    // call. Events are consumed as they are read, so waits have to be made in the order the events
    // arrive. The idle phase polls until registration, then leaves the engine to an EventPump and
    // compares two readings of the process's CPU time.
    double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0 : values[values.size() / 2];
    }

    // Counts all threads of this process, the engine's included, but no child processes. The total
    // runs from process start, so it is useful as the difference of two readings.
    double cpuSeconds()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        // Seconds and microseconds are summed apart: user 1 s 600000 us and system 0 s 500000 us
        // give 1 + 1.1 = 2.1.
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
               + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }

    // Polls the engine until the wanted event, as fast as the engine allows;
    // returns the milliseconds it took, or -1.
    double waitForEvent(VoiceEngine &engine, int wanted, const QElapsedTimer &since, int timeoutMs = 5000)
    {
        // The caller starts the clock, so waits that share one also share its timeout: a second
        // wait gets what the first left of the 5 s.
        while (since.elapsed() < timeoutMs)
        {
            int code = 0;
            int cause = 0;
            // Drains what is queued and drops events that are not wanted. It stops at the wanted
            // one, which leaves later events for the next wait.
            while (engine.GetLastEvent(code, cause))
            {
                if (code == wanted)
                    return double(since.nsecsElapsed()) / 1e6;
            }
            // Keeps the poll from spinning; an event can be noticed about 0.2 ms late because of
            // it.
            QThread::usleep(200);
        }
        return -1;
    }

    // A failed start is printed and the peer is returned all the same. The caller owns it and must
    // keep it for as long as the engine talks to it.
    std::unique_ptr<SippPeer> startPeer(const QString &scenario, const QMap<QString, QString> &keys = {})
    {
        SippPeer::Options options;
        options.scenario = scenario;
        options.keys = keys;
        auto peer = std::make_unique<SippPeer>(options);
        QString error;
        if (!peer->start(&error))
            std::fprintf(stderr, "sipp %s: %s\n", qPrintable(scenario), qPrintable(error));
        return peer;
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Declared before the engine, so the engine is destroyed before its folder is removed.
    QTemporaryDir dir;
    LinphoneEngine engine(dir.path(), nullptr);
    const int port = TelephonyHarness::freeUdpPort();
    const int rtp = TelephonyHarness::freeUdpPort(true);
    const int runs = 9;

    auto registrar = startPeer(QStringLiteral("registrar.xml"));
    auto callee = startPeer(QStringLiteral("uas_answer.xml"), {{QStringLiteral("ring_ms"), QStringLiteral("0")},
                                                               {QStringLiteral("rtp_port"), QString::number(TelephonyHarness::freeUdpPort(true))}});

    // The order matters: the instance handle filled in by the first call is needed for the proxy
    // and the line, and the line handle for the credential.
    auto start = [&](const QString &server, VoiceEngine::Handle &instance, VoiceEngine::Handle &line) {
        engine.sipxInitialize(instance, port, port, -1, rtp, 1, QStringLiteral("1001@") + server, QString(), false,
                              QString(), QString(), QString());
        engine.sipxConfigSetOutboundProxy(instance, server);
        engine.sipxLineAdd(instance, QStringLiteral("1001@") + server, line, 0);
        engine.sipxLineAddCredential(line, QStringLiteral("1001"), QStringLiteral("secret"), server);
    };

    std::vector<double> registration;
    for (int i = 0; i < runs; ++i)
    {
        VoiceEngine::Handle instance = 0;
        VoiceEngine::Handle line = 0;
        // Set-up stays outside the measured time: the clock starts after it, directly before the
        // register call.
        start(registrar->address(), instance, line);
        QElapsedTimer since;
        since.start();
        engine.sipxLineRegister(line, true);
        registration.push_back(waitForEvent(engine, EngineEvent::registered, since));
        engine.sipxLineRegister(line, false);
        // Ends the instance so that the next round can start on the same port with a new line.
        engine.sipxUnInitialize(instance, false);
    }

    std::vector<double> toInvite;
    std::vector<double> toRinging;
    VoiceEngine::Handle instance = 0;
    VoiceEngine::Handle line = 0;
    // One instance serves all the calls. It is not registered; the callee is its outbound proxy.
    start(callee->address(), instance, line);
    for (int i = 0; i < runs; ++i)
    {
        VoiceEngine::Handle call = 0;
        engine.sipxCallCreate(instance, line, call);
        QElapsedTimer since;
        since.start();
        engine.sipxCallConnect(call, QStringLiteral("4420@") + callee->address());
        // The three waits share one clock, so the ringing time also counts from connect. Waiting
        // for ringing first would drop the trying event.
        toInvite.push_back(waitForEvent(engine, EngineEvent::trying, since));
        toRinging.push_back(waitForEvent(engine, EngineEvent::ringing, since));
        waitForEvent(engine, EngineEvent::connected, since);
        engine.sipxCallDestroy(call);
        // A clock of its own gives the hang-up its full 5 s. Reading up to the disconnect also
        // keeps this call's earlier events out of the next round.
        QElapsedTimer settle;
        settle.start();
        waitForEvent(engine, EngineEvent::disconnected, settle);
    }
    engine.sipxUnInitialize(instance, false);

    // Idle: registered, under the program's pump, for 30 s.
    start(registrar->address(), instance, line);
    engine.sipxLineRegister(line, true);
    QElapsedTimer since;
    since.start();
    waitForEvent(engine, EngineEvent::registered, since);
    EventPump pump(engine);
    const int idleSeconds = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 30;
    // Read after registration, so the cost of registering stays out of the idle figure.
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    pump.start();
    QTimer::singleShot(idleSeconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    // CPU seconds over wall seconds as a percentage: 0.06 s of CPU in 30 s is 0.2 %. Several busy
    // threads could take it above 100.
    const double idleCpu = (cpuSeconds() - cpuBefore) / (double(wall.elapsed()) / 1000.0) * 100.0;
    engine.sipxLineRegister(line, false);
    engine.sipxUnInitialize(instance, false);

    std::printf("registration with a 401 challenge (sipxLineRegister -> 21000), median of %d: %.2f ms\n", runs,
                median(registration));
    std::printf("sipxCallConnect -> INVITE sent (2500), median of %d: %.2f ms\n", runs, median(toInvite));
    std::printf("sipxCallConnect -> 180 Ringing (3000), median of %d: %.2f ms\n", runs, median(toRinging));
    std::printf("idle CPU of a registered engine under the event pump over %d s: %.2f %% of one core\n", idleSeconds,
                idleCpu);
    return 0;
}
