// Prints what a call costs in the program, offscreen, against a local sipp
// peer: Enter in the number field -> INVITE on the wire, the peer's 200 OK ->
// "Connected to: " on the status line (medians of several calls, taken from
// sipp's own message times), and the idle CPU of the program in the main
// window with the engine running over 60 s (idle_bench compares the idle
// cost with linphonec's).
#include <qcoro/qcorotask.h>
#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

#include "core/state/program_state.h"
#include "gui/main_window/main_window.h"
#include "app/program.h"
#include "gui/pages/call_page.h"
#include "support/fake_operator.h"
#include "support/message_answerer.h"
#include "support/registered_engine.h"
#include "support/sipp_peer.h"
#include "support/telephony_harness.h"
#include "core/telephony/event_pump.h"
#include "core/engine/linphone_engine.h"

namespace
{
    // Takes its own copy, so sorting leaves the caller's order alone. Seven values give index 3,
    // the fourth smallest; an even count gives the upper of the two middle values. -1 stands for
    // no samples at all.
    double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        return values.empty() ? -1 : values[values.size() / 2];
    }

    // User plus system time of the whole process, so the engine's threads count along with the GUI
    // thread; child processes do not.
    double cpuSeconds()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
               + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }

    // Wall-clock time rather than a monotonic timer, because these values are subtracted from
    // sipp's message times.
    double nowMs()
    {
        return double(QDateTime::currentMSecsSinceEpoch());
    }
}

int main(int argc, char **argv)
{
    // Has to come before the QApplication is constructed, which is when Qt picks its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int idleSeconds = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 60;
    FakeOperator service;
    SippPeer::Options options;
    options.scenario = QStringLiteral("uas_answer.xml");
    // The peer's own delay before answering falls in neither figure: one ends at the INVITE, the
    // other starts at the 200 OK.
    options.keys = {{QStringLiteral("ring_ms"), QStringLiteral("100")},
                    {QStringLiteral("rtp_port"), QString::number(TelephonyHarness::freeUdpPort(true))}};
    SippPeer callee(options);
    QString error;
    if (!service.started() || !callee.start(&error))
    {
        std::fprintf(stderr, "peers did not start: %s\n", qPrintable(error));
        return 1;
    }
    // Declared before the state and the engine that keep their files in it, so the folder is
    // removed only after both are destroyed.
    QTemporaryDir dir;
    ProgramState state({dir.path() + QStringLiteral("/settings.ini"), dir.path() + QStringLiteral("/data"),
                        service.writeServiceFile(dir.path()), dir.path() + QStringLiteral("/kalimbara-launcher")},
                       std::make_unique<KeychainSecretStore>(QStringLiteral("KALIMBARA-BENCH")));
    // Set up before: no first-run audio wizard.
    state.store.WriteSetting(QStringLiteral("SOUND_SETTINGS"), QStringLiteral("AUDIO_WIZARD"), QStringLiteral("NO"));
    LinphoneEngine engine(dir.path() + QStringLiteral("/engine"), nullptr);
    Program start(state, engine);
    if (QCoro::waitFor(start.run()) != ProgramStart::Outcome::LoginShown)
        return 1;
    MainWindow &main = *start.mainWindow();
    main.show();

    // The login form is never filled in here; the engine is registered directly with the sipp
    // peer's address instead.
    startEngineRegisteredWith(state, engine, start.telephony()->pump, callee.address());
    state.config.intLastCallDelay = 0;

    const int calls = 7;
    std::vector<double> enterTimes;
    std::vector<double> connectedTimes;
    for (int i = 0; i < calls; ++i)
    {
        main.callPage()->numberField()->setText(QStringLiteral("123"));
        main.callPage()->numberField()->setFocus();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        enterTimes.push_back(nowMs());
        // sendEvent runs the key handler before it returns, so the time has to be taken first for
        // the handler's work to count.
        QCoreApplication::sendEvent(main.callPage()->numberField(), &enter);
        waitFor([&] { return main.callPage()->statusText().startsWith(QStringLiteral("Connected to: ")); }, 10000);
        // Recorded even when the wait runs out, so index i means the same call in both vectors.
        connectedTimes.push_back(nowMs());
        main.callPage()->hangupButton()->click();
        waitFor([&] { return !state.call.bCallActive; }, 5000);
        // A condition that is never true makes this a plain 200 ms pause before the next call.
        waitFor([] { return false; }, 200);
    }

    const QList<double> invites = callee.receivedTimes(QStringLiteral("INVITE "));
    const QList<double> answers = callee.sentTimes(QStringLiteral("SIP/2.0 200 OK"));
    std::vector<double> toInvite;
    std::vector<double> toConnected;
    for (int i = 0; i < calls && i < invites.size(); ++i)
    {
        toInvite.push_back(invites[i] - enterTimes[size_t(i)]);
        // The first 200 OK after this call's INVITE answers it.
        for (double answer : answers)
        {
            // A 200 OK can also answer other requests, such as a BYE. With INVITEs at 1000 and
            // 3000 and 200s at 1110, 2500 and 3110, the second call skips the first two and takes
            // 3110.
            if (answer > invites[i])
            {
                toConnected.push_back(connectedTimes[size_t(i)] - answer);
                break;
            }
        }
    }

    // Idle in the program's own event loop.
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(idleSeconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    // Divides by the measured time, not the requested one: 0.3 s of CPU over 60 s gives 0.5 %.
    // Several busy threads can exceed 100 %.
    const double idle = (cpuSeconds() - cpuBefore) / (double(wall.elapsed()) / 1000.0) * 100.0;

    std::printf("Enter -> INVITE on the wire, median of %d calls: %.1f ms\n", calls, median(toInvite));
    std::printf("peer's 200 OK -> \"Connected to: \" on the status line, median of %d calls: %.1f ms\n", calls,
                median(toConnected));
    std::printf("idle CPU in the main window, engine running, over %d s: %.2f %% of one core\n", idleSeconds,
                idle);
    return 0;
}
