// Prints the time from process start to the login form shown, against the
// local fake operator, and the resident memory of the program idle in the main
// window after a login (median of 3 runs, each in a fresh process).
#include <qcoro/qcorotask.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "core/state/program_state.h"
#include "gui/main_window/main_window.h"
#include "gui/startup/login_form.h"
#include "app/program.h"
#include "gui/pages/call_page.h"
#include "support/fake_operator.h"
#include "support/message_answerer.h"
#include "support/process_memory.h"
#include "support/sipp_peer.h"
#include "support/telephony_harness.h"
#include "core/engine/linphone_engine.h"

namespace
{
    // The program plays two parts. Without --one-run it is the parent: it starts the fake operator
    // and a sipp registrar, then launches its own executable again for each run. The child goes
    // through the program's start, prints tagged lines with times or memory, and the parent picks
    // them out with regular expressions. Both sides read CLOCK_MONOTONIC, which is common to all
    // processes, so the parent can subtract its launch time from the child's time. Three runs go
    // through login to an idle main window; three more start with a large settings file and end at
    // the first window.
    double monotonicMs()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    }

    // One run in this process: args are the service file and the data folder.
    int oneRun(int argc, char **argv)
    {
        QApplication app(argc, argv);
        // Argument 1 is the --one-run flag. The settings, data and engine files all go below this
        // folder, so a new folder means a start with none of them left from an earlier run.
        const QString folder = QString::fromLocal8Bit(argv[3]);
        ProgramState state({folder + QStringLiteral("/settings.ini"), folder + QStringLiteral("/data"),
                            QString::fromLocal8Bit(argv[2]), folder + QStringLiteral("/kalimbara-launcher")},
                           std::make_unique<KeychainSecretStore>(QStringLiteral("KALIMBARA-BENCH")));
        // "big": the settings file the parent wrote (10 MB) is the one read;
        // the run ends at the first window the person sees.
        const bool big = argc > 4 && QByteArray(argv[4]) == "big";
        // Has to be written before the program starts. In a big run the parent's file is left as
        // it was written.
        if (!big)
            state.store.WriteSetting(QStringLiteral("REGISTER_SETTINGS"), QStringLiteral("AUDIO_WIZARD"), QStringLiteral("NO"));
        LinphoneEngine engine(folder + QStringLiteral("/engine"), nullptr);
        Program start(state, engine);
        QTimer firstWindow;
        if (big)
        {
            // The start may wait inside the first run's wizard: a timer still runs there.
            QObject::connect(&firstWindow, &QTimer::timeout, [] {
                // Other top-level widgets may exist, so a window counts when it is visible and is
                // the login form or the audio wizard. Its name is printed for the parent to
                // report.
                for (const QWidget *window : QApplication::topLevelWidgets())
                {
                    if (window->isVisible() && (window->objectName() == u"frnLogin" || window->objectName() == u"frmAudioWizard"))
                    {
                        std::printf("first-window %.3f %s\n", monotonicMs(), qPrintable(window->objectName()));
                        // Standard output is a pipe here and therefore buffered, and _Exit does
                        // not flush it: without this the line would be lost.
                        std::fflush(stdout);
                        // Ends the process from inside the timer without unwinding, as the start
                        // may still be waiting further up the stack.
                        std::_Exit(0);
                    }
                }
            });
            // Checks every 2 ms, so the printed time can be about that much late.
            firstWindow.start(2);
        }
        // Runs the event loop until the start's coroutine finishes. The exit codes 2 and 3 tell
        // the parent whether the login form or the main window failed to appear.
        if (QCoro::waitFor(start.run()) != ProgramStart::Outcome::LoginShown)
            return 2;
        // Taken before the login is filled in, so the login itself is not part of the start time.
        std::printf("login-shown %.3f\n", monotonicMs());
        start.loginForm()->userNameBox()->setText(QStringLiteral("15551234567"));
        start.loginForm()->passwordBox()->setText(QStringLiteral("4321"));
        start.loginForm()->loginButton()->click();
        if (!waitFor([&] { return start.mainWindow()->isVisible(); }, 20000))
            return 3;
        // Idle in the main window, the pump running.
        waitFor([] { return false; }, 5000);
        // Read after five seconds of event loop; the wait's condition is never true, so it runs
        // its full time.
        std::printf("rss-kb %ld\n", residentKiB());
        std::fflush(stdout);
        return 0;
    }

    // What the parent keeps of a finished child. The output is standard output alone, where the
    // tagged lines are.
    struct ChildRun
    {
        double launched; // ms, on the clock the child prints
        int exitCode;
        QString output;
    };

    // One run in a fresh process of this program, drawing off screen.
    ChildRun runChild(const QStringList &arguments, int timeoutMs)
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The rest of the environment is inherited; this one variable lets the child run without a
        // display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(environment);
        // Taken before the process is created, so creating and loading it count as part of the
        // start.
        const double launched = monotonicMs();
        child.start(QCoreApplication::applicationFilePath(), arguments);
        // After a timeout the output lacks the expected line and the caller reports the run as
        // failed. The QProcess destructor then kills a child that is still running.
        child.waitForFinished(timeoutMs);
        return {launched, child.exitCode(), QString::fromLocal8Bit(child.readAllStandardOutput())};
    }

    // Needs at least one value, as there is no check for an empty vector. The callers get here
    // with three, since a failed run ends the program first; index 1 is then the middle one.
    double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }
}

int main(int argc, char **argv)
{
    // Decided before any application object is made: a process may have one, and the child needs a
    // QApplication.
    if (argc > 1 && QByteArray(argv[1]) == "--one-run")
        return oneRun(argc, argv);

    QCoreApplication app(argc, argv);
    FakeOperator service;
    SippPeer::Options options;
    options.scenario = QStringLiteral("registrar_by_uri.xml");
    // The password is the one the child types into the login form.
    options.keys = {{QStringLiteral("other_code"), QStringLiteral("200")}, {QStringLiteral("password"), QStringLiteral("4321")}};
    SippPeer encryption(options);
    QString error;
    // The registrar is not tried when the operator did not start; the second error text is then
    // empty.
    if (!service.started() || !encryption.start(&error))
    {
        std::fprintf(stderr, "peers did not start: %s %s\n", qPrintable(service.startError()), qPrintable(error));
        return 1;
    }
    // Done before the first child runs. The encryption server is the registrar started above,
    // while the SIP server is a port picked as free.
    service.setState({{QStringLiteral("provisioning"),
                       QJsonObject{{QStringLiteral("encryption/server"), encryption.address()},
                                   {QStringLiteral("sip/server"), QStringLiteral("127.0.0.1:%1").arg(TelephonyHarness::freeUdpPort())}}}});

    QTemporaryDir dir;
    const QString serviceFile = service.writeServiceFile(dir.path());

    std::vector<double> startMs;
    std::vector<double> residentMb;
    for (int run = 0; run < 3; ++run)
    {
        // Made anew for each run and removed at the end of it.
        QTemporaryDir runFolder;
        const ChildRun child = runChild({QStringLiteral("--one-run"), serviceFile, runFolder.path()}, 60000);
        const QString &output = child.output;
        const double launched = child.launched;
        const QRegularExpressionMatch shown = QRegularExpression(QStringLiteral("login-shown ([0-9.]+)")).match(output);
        const QRegularExpressionMatch rss = QRegularExpression(QStringLiteral("rss-kb (\\d+)")).match(output);
        // Both lines are required: a child that showed the login form but never reached the main
        // window printed the first alone.
        if (!shown.hasMatch() || !rss.hasMatch())
        {
            std::fprintf(stderr, "run %d failed (exit %d): %s\n", run, child.exitCode, qPrintable(output));
            return 1;
        }
        // Launched at 5000.0 and shown at 5420.5 gives 420.5 ms.
        startMs.push_back(shown.captured(1).toDouble() - launched);
        residentMb.push_back(rss.captured(1).toDouble() / 1024.0);
    }
    std::printf("process start -> login form shown (local fake operator over https), median of 3: %.0f ms\n",
                median(startMs));

    // A settings file of 10 MB (100,000 names): the first window the person sees.
    std::vector<double> bigStartMs;
    QString firstShown;
    QByteArray big = "[General]\nAUDIO_WIZARD=\"NO\"\n";
    // A line is 96 bytes plus the digits of its number, from 97 to 101 bytes. All of them with the
    // header make 10,088,918 bytes.
    for (int i = 0; i < 100000; ++i)
        big += "NAME" + QByteArray::number(i) + "=\"" + QByteArray(88, 'v') + "\"\n";
    for (int run = 0; run < 3; ++run)
    {
        QTemporaryDir runFolder;
        QFile settings(runFolder.filePath(QStringLiteral("settings.ini")));
        // The file name must match the one the child builds from its folder. A short write also
        // counts as a failure.
        if (!settings.open(QIODevice::WriteOnly) || settings.write(big) != big.size())
            return 1;
        // Flushes what is still buffered, so the child reads a complete file.
        settings.close();
        const ChildRun child =
            runChild({QStringLiteral("--one-run"), serviceFile, runFolder.path(), QStringLiteral("big")}, 300000);
        const QRegularExpressionMatch shown =
            QRegularExpression(QStringLiteral("first-window ([0-9.]+) (\\w+)")).match(child.output);
        if (!shown.hasMatch())
        {
            std::fprintf(stderr, "big run %d failed (exit %d): %s\n", run, child.exitCode, qPrintable(child.output));
            return 1;
        }
        bigStartMs.push_back(shown.captured(1).toDouble() - child.launched);
        // Overwritten in each round, so the name printed below is the one from the last run.
        firstShown = shown.captured(2);
    }
    std::printf("process start -> first window (%s) with a 10 MB settings file of 100,000 names, median of 3: %.0f ms\n",
                qPrintable(firstShown), median(bigStartMs));
    std::printf("resident memory idle in the main window after login, median of 3: %.1f MiB\n", median(residentMb));
    return 0;
}
