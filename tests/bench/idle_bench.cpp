// Prints, side by side, what the program and linphonec (the same engine, from
// Debian's linphone-cli) cost while registered and idle, both to one sipp
// registrar on 127.0.0.1 and measured over the same seconds: CPU in percent of
// one core, wake-ups per second (voluntary context switches of all threads)
// and resident memory. Registered means the registrar answered the peer's
// REGISTER with a 200 that grants it time; the ratios are printed only when
// both are registered before and after the measurement (else the bench ends
// with 1). Then a bounded flood of INVITEs at the program: memory before and
// after, and whether it still answers a normal call.
//
//   idle_bench [seconds]       (default 30)
//
// The program runs in a child process as the user runs it: logged in through
// the login form, then in its own event loop.
#include <qcoro/qcorotask.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "core/state/program_state.h"
#include "gui/incoming_call/incoming_call_window.h"
#include "gui/main_window/main_window.h"
#include "gui/startup/login_form.h"
#include "app/program.h"
#include "gui/pages/call_page.h"
#include "bench/process_sample.h"
#include "support/fake_operator.h"
#include "support/message_answerer.h"
#include "support/sipp_peer.h"
#include "support/telephony_harness.h"
#include "core/engine/linphone_engine.h"

namespace
{
    // The users the registrar knows: the program's login and linphonec's
    // account, which the registrar challenges (demo_server.xml).
    const QString programUser = QStringLiteral("15551234567");
    const QString peerUser = QStringLiteral("2002");
    const QString peerPassword = QStringLiteral("idle-bench-2002");

    class Answerer final : public QObject
    {
    protected:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show)
            {
                if (auto *window = qobject_cast<IncomingCallWindow *>(watched))
                    QTimer::singleShot(100, window, &IncomingCallWindow::accept);
            }
            return false;
        }
    };

    // The program, as a user runs it, in this child process: args are the
    // service file and the data folder. Prints its SIP port once logged in;
    // accepts every incoming call after 100 ms.
    int program(int argc, char **argv)
    {
        QApplication app(argc, argv);
        const QString folder = QString::fromLocal8Bit(argv[3]);
        ProgramState state({folder + QStringLiteral("/settings.ini"), folder + QStringLiteral("/data"),
                            QString::fromLocal8Bit(argv[2]), folder + QStringLiteral("/kalimbara-launcher")},
                           std::make_unique<KeychainSecretStore>(QStringLiteral("KALIMBARA-BENCH")));
        state.store.WriteSetting(QStringLiteral("REGISTER_SETTINGS"), QStringLiteral("AUDIO_WIZARD"), QStringLiteral("NO"));
        LinphoneEngine engine(folder + QStringLiteral("/engine"), nullptr);
        Program start(state, engine);
        if (QCoro::waitFor(start.run()) != ProgramStart::Outcome::LoginShown)
            return 2;
        start.loginForm()->userNameBox()->setText(programUser);
        start.loginForm()->passwordBox()->setText(QStringLiteral("4321"));
        start.loginForm()->loginButton()->click();
        if (!waitFor([&] { return start.mainWindow()->isVisible(); }, 20000))
            return 3;
        // Answers each incoming call window 100 ms after it shows; no timer
        // runs while none does, so the idle figures are the program's own.
        Answerer answerer;
        app.installEventFilter(&answerer);
        std::printf("sip-port %d\n", state.settings.ClientPort);
        std::fflush(stdout);
        return app.exec();
    }

    struct Registration
    {
        int granted = 0;         // 200 answers to the user's REGISTERs that grant time
        bool registered = false; // a registration (Call-ID) of the user's whose last answer is such a 200
    };

    // What the registrar answered the user's REGISTERs, from its message log.
    Registration registrationOf(const SippPeer &registrar, const QString &user)
    {
        static const QRegularExpression status(QStringLiteral("^SIP/2.0 (\\d{3})"));
        static const QRegularExpression cseq(QStringLiteral("\\nCSeq:\\s*\\d+\\s+REGISTER\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression expires(QStringLiteral("\\nExpires:\\s*(\\d+)"),
                                                QRegularExpression::CaseInsensitiveOption);
        const QRegularExpression from(QStringLiteral("\\nFrom:[^\\n]*sip:") + QRegularExpression::escape(user) + u'@',
                                      QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression callId(QStringLiteral("\\nCall-ID:\\s*(\\S+)"),
                                               QRegularExpression::CaseInsensitiveOption);
        Registration result;
        // A login's first engine unregisters when the second has registered.
        QMap<QString, bool> lastGrants;
        for (const QString &answer : registrar.sent(QStringLiteral("SIP/2.0 ")))
        {
            const int code = status.match(answer).captured(1).toInt();
            if (code < 200 || !cseq.match(answer).hasMatch() || !from.match(answer).hasMatch())
                continue;
            const bool grants = code == 200 && expires.match(answer).captured(1).toInt() > 0;
            result.granted += grants;
            lastGrants[callId.match(answer).captured(1)] = grants;
        }
        result.registered = std::ranges::any_of(lastGrants, [](bool grants) { return grants; });
        return result;
    }

    bool waitForLine(QProcess &process, const QRegularExpression &line, QString *captured, int ms)
    {
        QString seen;
        const bool found = waitFor([&] {
            seen += QString::fromLocal8Bit(process.readAllStandardOutput());
            return line.match(seen).hasMatch();
        }, ms);
        if (found && captured)
            *captured = line.match(seen).captured(1);
        return found;
    }
}

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--program")
        return program(argc, argv);

    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 30;
    const QString linphonec = QStandardPaths::findExecutable(QStringLiteral("linphonec"));
    if (linphonec.isEmpty())
    {
        std::fprintf(stderr, "linphonec not found (Debian package linphone-cli)\n");
        return 1;
    }
    FakeOperator service;
    SippPeer::Options options;
    options.scenario = QStringLiteral("demo_server.xml");
    options.keys = {{QStringLiteral("account"), peerUser}, {QStringLiteral("password"), peerPassword}};
    options.extraArgs = {QStringLiteral("-deadcall_wait"), QStringLiteral("0")};
    SippPeer registrar(options);
    QString error;
    if (!service.started() || !registrar.start(&error))
    {
        std::fprintf(stderr, "peers did not start: %s %s\n", qPrintable(service.startError()), qPrintable(error));
        return 1;
    }
    service.setState({{QStringLiteral("provisioning"),
                       QJsonObject{{QStringLiteral("encryption/server"), registrar.address()},
                                   {QStringLiteral("sip/server"), registrar.address()}}}});
    QTemporaryDir dir;

    QProcess kalimbara;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    kalimbara.setProcessEnvironment(environment);
    kalimbara.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--program"), service.writeServiceFile(dir.path()), dir.path() + QStringLiteral("/program")});
    QString sipPort;
    if (!waitForLine(kalimbara, QRegularExpression(QStringLiteral("sip-port (\\d+)")), &sipPort, 30000))
    {
        std::fprintf(stderr, "the program did not log in: %s\n", kalimbara.readAllStandardError().constData());
        return 1;
    }

    // linphonec registered to the same sipp with its account and password, in
    // its daemon mode (the one linphonecsh starts), with a database it can
    // open: without one its start never ends and it registers nothing.
    const QString peerFolder = dir.path() + QStringLiteral("/linphonec");
    QDir().mkpath(peerFolder + QStringLiteral("/home/.local/share/linphone"));
    const QString config = peerFolder + QStringLiteral("/rc");
    QFile rc(config);
    rc.open(QIODevice::WriteOnly);
    rc.write(
        QStringLiteral("[sip]\nsip_port=%1\nsip_tcp_port=0\nsip_tls_port=0\nbind_address=127.0.0.1\ndefault_proxy=0\n"
                       "register_only_when_network_is_up=0\nregister_only_when_upnp_is_ok=0\nguess_hostname=0\n"
                       "[storage]\nbackend=sqlite3\nuri=%2/linphone.db\n[rtp]\naudio_rtp_port=%3\n"
                       "[proxy_0]\nreg_proxy=sip:%4\nreg_identity=sip:%5@127.0.0.1\nreg_expires=300\n"
                       "reg_sendregister=1\npublish=0\n"
                       "[auth_info_0]\nusername=%5\npasswd=%6\n")
            .arg(TelephonyHarness::freeUdpPort())
            .arg(peerFolder)
            .arg(TelephonyHarness::freeUdpPort(true))
            .arg(registrar.address(), peerUser, peerPassword)
            .toUtf8());
    rc.close();
    QProcess peer;
    QProcessEnvironment peerEnvironment = QProcessEnvironment::systemEnvironment();
    peerEnvironment.insert(QStringLiteral("HOME"), peerFolder + QStringLiteral("/home"));
    peer.setProcessEnvironment(peerEnvironment);
    peer.setWorkingDirectory(peerFolder);
    peer.start(linphonec, {QStringLiteral("--pipe"), QStringLiteral("-c"), config});
    // Both registered with the one registrar: it answered each with a 200.
    waitFor(
        [&] {
            return registrationOf(registrar, programUser).registered && registrationOf(registrar, peerUser).registered;
        },
        20000);
    // Let the starts settle before measuring.
    waitFor([] { return false; }, 3000);
    const bool programRegisteredBefore = registrationOf(registrar, programUser).registered;
    const bool peerRegisteredBefore = registrationOf(registrar, peerUser).registered;

    const ProcessSample programBefore = sampleProcess(kalimbara.processId());
    const ProcessSample peerBefore = sampleProcess(peer.processId());
    QElapsedTimer wall;
    wall.start();
    waitFor([] { return false; }, seconds * 1000);
    const ProcessSample programAfter = sampleProcess(kalimbara.processId());
    const ProcessSample peerAfter = sampleProcess(peer.processId());
    const double elapsed = double(wall.elapsed()) / 1000.0;

    const double programCpu = (programAfter.cpuSeconds - programBefore.cpuSeconds) / elapsed * 100.0;
    const double peerCpu = (peerAfter.cpuSeconds - peerBefore.cpuSeconds) / elapsed * 100.0;
    const double programWakes = double(programAfter.wakeUps - programBefore.wakeUps) / elapsed;
    const double peerWakes = double(peerAfter.wakeUps - peerBefore.wakeUps) / elapsed;
    const Registration programRegistration = registrationOf(registrar, programUser);
    const Registration peerRegistration = registrationOf(registrar, peerUser);
    std::printf("REGISTERs answered 200 by the registrar: program %d (%s), linphonec %d (%s)\n",
                programRegistration.granted, programRegistration.registered ? "registered" : "NOT registered",
                peerRegistration.granted, peerRegistration.registered ? "registered" : "NOT registered");
    // An unregistered peer idles differently: no ratio compares the two then.
    QStringList unregistered;
    if (!programRegisteredBefore || !programRegistration.registered)
        unregistered << QStringLiteral("the program");
    if (!peerRegisteredBefore || !peerRegistration.registered)
        unregistered << QStringLiteral("linphonec");
    const bool compared = unregistered.isEmpty();
    const auto ratio = [&](double program, double peer) {
        return compared && peer > 0 ? QString::asprintf("%6.2f", program / peer) : QStringLiteral("     -");
    };
    const QString heading = QStringLiteral("idle%1, over the same %2 s:")
                                .arg(compared ? QStringLiteral(" and registered") : QString())
                                .arg(elapsed, 0, 'f', 0);
    std::printf("%-47sprogram   linphonec   ratio\n", qPrintable(heading));
    std::printf("  CPU, %% of one core                          %8.3f  %10.3f  %s\n", programCpu, peerCpu,
                qPrintable(ratio(programCpu, peerCpu)));
    std::printf("  wake-ups per second (all threads)          %8.1f  %10.1f  %s\n", programWakes, peerWakes,
                qPrintable(ratio(programWakes, peerWakes)));
    std::printf("  resident memory, MiB                       %8.1f  %10.1f  %s\n", programAfter.residentKb / 1024.0,
                peerAfter.residentKb / 1024.0, qPrintable(ratio(programAfter.residentKb, peerAfter.residentKb)));
    if (!compared)
        std::printf("no ratios: %s not registered for the whole measurement\n",
                    qPrintable(unregistered.join(u" and ")));
    // Its daemon mode may hang on a polite stop.
    peer.kill();
    peer.waitForFinished(5000);

    // A bounded flood, twice: 200 INVITEs in 10 s from one sipp. Growth on
    // the first may be the allocator's high-water mark; on the second it
    // would be kept per call.
    const QString target = QStringLiteral("127.0.0.1:") + sipPort;
    for (int round = 1; round <= 2; ++round)
    {
        SippPeer::Options floodOptions;
        floodOptions.scenario = QStringLiteral("uac_incoming_rejected.xml");
        floodOptions.remote = target;
        floodOptions.calls = 200;
        floodOptions.extraArgs = {QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("-recv_timeout"), QStringLiteral("20000")};
        const long before = sampleProcess(kalimbara.processId()).residentKb;
        SippPeer flood(floodOptions);
        if (!flood.start(&error))
        {
            std::fprintf(stderr, "flood did not start: %s\n", qPrintable(error));
            return 1;
        }
        waitFor([&] { return !flood.isRunning(); }, 60000);
        waitFor([] { return false; }, 2000);
        const long after = sampleProcess(kalimbara.processId()).residentKb;
        QSet<QString> answeredCalls;
        for (const QString &answer : flood.received(QStringLiteral("SIP/2.0 ")))
        {
            static const QRegularExpression finalAnswer(QStringLiteral("^SIP/2.0 [2-6]\\d\\d"));
            static const QRegularExpression callId(QStringLiteral("\\nCall-ID:\\s*(\\S+)"), QRegularExpression::CaseInsensitiveOption);
            if (finalAnswer.match(answer).hasMatch())
                answeredCalls.insert(callId.match(answer).captured(1));
        }
        std::printf("flood %d of 200 INVITEs in 10 s: %lld calls got a final answer; resident memory %.1f -> %.1f MiB (%+.1f MiB)\n",
                    round, qlonglong(answeredCalls.size()), before / 1024.0, after / 1024.0, (after - before) / 1024.0);
    }

    SippPeer::Options callOptions;
    callOptions.scenario = QStringLiteral("uac_incoming_answered.xml");
    callOptions.remote = target;
    callOptions.keys = {{QStringLiteral("talk_ms"), QStringLiteral("500")}};
    SippPeer call(callOptions);
    call.start(&error);
    waitFor([&] { return !call.isRunning(); }, 20000);
    std::printf("a normal call after the flood: %s\n", call.exitCode() == 0 ? "answered" : "NOT answered");
    std::printf("the program %s\n", kalimbara.state() == QProcess::Running ? "lives on" : "DIED");
    kalimbara.terminate();
    kalimbara.waitForFinished(5000);
    return compared ? 0 : 1;
}
