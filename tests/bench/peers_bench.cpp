// Prints, side by side, what the program, linphonec (Debian's linphone-cli,
// the same engine) and baresip cost: each registered to a sipp of its own
// (peers_server.xml) on 127.0.0.1, all running at once. Idle figures are
// taken over the same seconds for all three; the calls are interleaved, one
// call of each in turn, so that a load drift hits all alike. Medians, and
// for each figure the program's ratio to the better of the two peers.
//
//   peers_bench [calls per peer] [idle seconds] (default 300 and 30)
//
// Calls go to number 1230 (180 and 200 sent together) and 1231 (100 ms of
// ringing) in turn, each connected 0.5 s. Key -> INVITE and 200 -> connected
// are taken against sipp's own message times: for the program, from the time
// its number field got the Enter key and the time its status line became
// "Connected to: " (in its own process, see below); for linphonec and baresip,
// from the time their command was written to them and the time their
// "connected" line was read. Idle CPU counts the threads' time on a CPU
// (schedstat, exact); CPU per call the process's ticks, exited threads too.
// Exec -> first window is the program's alone: the others show no window.
//
// The program runs in a child process as the user runs it (idle_bench's way):
// logged in through the login form at the fake operator, then in its own
// event loop, on Qt's offscreen platform. It reads "dial NUMBER" and "hangup"
// on its standard input and types and clicks for them, printing when it did.
#include <qcoro/qcorotask.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

#include "core/state/program_state.h"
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
    // Wall clock in ms, the clock of sipp's message trace.
    double wallMs()
    {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    }

    double monotonicMs()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    }

    void say(const char *format, double value)
    {
        std::printf(format, value);
        std::fflush(stdout);
    }

    // Reports the status line the moment it is set: setStatus() always
    // sets the label's tool tip, which sends ToolTipChange at once.
    class StatusWatch final : public QObject
    {
    public:
        explicit StatusWatch(CallPage *page)
            : m_page(page)
        {
        }
        bool waiting = false;

    protected:
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (waiting && event->type() == QEvent::ToolTipChange
                && m_page->statusText().startsWith(QStringLiteral("Connected to: ")))
            {
                waiting = false;
                say("connected %.3f\n", wallMs());
            }
            return false;
        }

    private:
        CallPage *m_page;
    };

    ProgramState::Locations locationsIn(const QString &folder, const QString &serviceFile)
    {
        return {folder + QStringLiteral("/settings.ini"), folder + QStringLiteral("/data"), serviceFile,
                folder + QStringLiteral("/kalimbara-launcher")};
    }

    // The program on its own folders ("SERVICE FOLDER" of the child's command
    // line), the audio wizard counted as done, as far as its login form.
    struct BenchProgram
    {
        BenchProgram(char **argv)
            : folder(QString::fromLocal8Bit(argv[3]))
            , state(locationsIn(folder, QString::fromLocal8Bit(argv[2])),
                    std::make_unique<KeychainSecretStore>(QStringLiteral("KALIMBARA-BENCH")))
            , engine(folder + QStringLiteral("/engine"), nullptr)
            , start(state, engine)
        {
            state.store.WriteSetting(QStringLiteral("REGISTER_SETTINGS"), QStringLiteral("AUDIO_WIZARD"),
                                     QStringLiteral("NO"));
        }

        bool reachesLoginForm() { return QCoro::waitFor(start.run()) == ProgramStart::Outcome::LoginShown; }

        QString folder;
        ProgramState state;
        LinphoneEngine engine;
        Program start;
    };

    // "--first-window SERVICE FOLDER": the program's start up to the login form.
    int firstWindow(int argc, char **argv)
    {
        QApplication app(argc, argv);
        BenchProgram bench(argv);
        if (!bench.reachesLoginForm())
            return 2;
        say("login-shown %.3f\n", monotonicMs());
        return 0;
    }

    // "--program SERVICE FOLDER": logs in, then serves dial/hangup lines.
    int program(int argc, char **argv)
    {
        QApplication app(argc, argv);
        BenchProgram bench(argv);
        if (!bench.reachesLoginForm())
            return 2;
        ProgramState &state = bench.state;
        Program &start = bench.start;
        start.loginForm()->userNameBox()->setText(QStringLiteral("15551234567"));
        start.loginForm()->passwordBox()->setText(QStringLiteral("4321"));
        start.loginForm()->loginButton()->click();
        if (!waitFor([&] { return start.mainWindow()->isVisible(); }, 20000))
            return 3;
        // The pause the program keeps between calls would only time the pause.
        state.config.intLastCallDelay = 0;
        CallPage *page = start.mainWindow()->callPage();
        StatusWatch watch(page);
        app.installEventFilter(&watch);

        QTimer ended;
        ended.setInterval(2);
        QObject::connect(&ended, &QTimer::timeout, [&] {
            if (!state.call.bCallActive)
            {
                ended.stop();
                say("ended %.3f\n", wallMs());
            }
        });
        QByteArray input;
        QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&commands, &QSocketNotifier::activated, [&] {
            char buffer[256];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0)
            {
                QCoreApplication::quit();
                return;
            }
            input.append(buffer, got);
            for (qsizetype end = input.indexOf('\n'); end >= 0; end = input.indexOf('\n'))
            {
                const QByteArray line = input.left(end).trimmed();
                input.remove(0, end + 1);
                if (line.startsWith("dial "))
                {
                    page->numberField()->setText(QString::fromLatin1(line.mid(5)));
                    page->numberField()->setFocus();
                    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
                    watch.waiting = true;
                    const double key = wallMs();
                    QCoreApplication::sendEvent(page->numberField(), &enter);
                    say("key %.3f\n", key);
                }
                else if (line == "hangup")
                {
                    page->hangupButton()->click();
                    ended.start();
                }
            }
        });
        say("ready %.0f\n", 0);
        return app.exec();
    }

    double median(std::vector<double> values)
    {
        if (values.empty())
            return NAN;
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }

    // Serves events until the condition holds or the time is up, waking as
    // soon as an event comes (a child's output is timed as it arrives).
    template <typename Condition> bool serveUntil(Condition condition, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        QTimer tick;
        tick.start(20);
        while (!condition() && timer.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return condition();
    }

    struct CallRecord
    {
        bool ringing = false;
        double key = NAN;       // wall ms
        double connected = NAN; // wall ms
    };

    // One softphone under measurement: its process, its sipp, how to talk to it.
    struct Peer
    {
        QString name;
        std::unique_ptr<SippPeer> sipp;
        QProcess process;
        // The program prints its own times; the others are timed on arrival.
        bool printsTimes = false;
        std::function<QByteArray(const QString &number)> dialCommand;
        QByteArray hangupCommand;
        QRegularExpression connectedLine;
        QRegularExpression endedLine;

        QString seen;
        double connectedAt = NAN;
        double endedAt = NAN;
        double keyAt = NAN;

        ProcessSample idleBefore;
        ProcessSample idleAfter;
        ProcessSample warm;        // after the first calls
        ProcessSample last;        // after the last call
        double callCpu = 0; // CPU seconds during calls
        double callSeconds = 0;
        // Between its own calls, while the others make theirs: the idle rate
        // under the same load as the calls.
        double gapCpu = 0;
        double gapSeconds = 0;
        ProcessSample lastEnd;
        int failed = 0;
        std::vector<CallRecord> calls;

        void listen()
        {
            QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
                const double now = wallMs();
                seen += QString::fromLocal8Bit(process.readAllStandardOutput());
                if (printsTimes)
                {
                    static const QRegularExpression key(QStringLiteral("^key ([0-9.]+)$"),
                                                        QRegularExpression::MultilineOption);
                    static const QRegularExpression connected(QStringLiteral("^connected ([0-9.]+)$"),
                                                              QRegularExpression::MultilineOption);
                    static const QRegularExpression ended(QStringLiteral("^ended ([0-9.]+)$"),
                                                          QRegularExpression::MultilineOption);
                    if (std::isnan(keyAt) && key.match(seen).hasMatch())
                        keyAt = key.match(seen).captured(1).toDouble();
                    if (std::isnan(connectedAt) && connected.match(seen).hasMatch())
                        connectedAt = connected.match(seen).captured(1).toDouble();
                    if (std::isnan(endedAt) && ended.match(seen).hasMatch())
                        endedAt = ended.match(seen).captured(1).toDouble();
                    return;
                }
                if (std::isnan(connectedAt) && connectedLine.match(seen).hasMatch())
                    connectedAt = now;
                if (std::isnan(endedAt) && endedLine.match(seen).hasMatch())
                    endedAt = now;
            });
        }

        void send(const QByteArray &command)
        {
            seen.clear();
            process.write(command);
        }

        // One call: dial, 0.5 s connected, hang up, wait for its end.
        void call(const QString &number, bool ringing)
        {
            connectedAt = endedAt = keyAt = NAN;
            const ProcessSample before = sampleProcess(process.processId());
            if (lastEnd.takenSeconds > 0)
            {
                gapCpu += before.cpuSeconds - lastEnd.cpuSeconds;
                gapSeconds += before.takenSeconds - lastEnd.takenSeconds;
            }
            if (!printsTimes)
                keyAt = wallMs();
            send(dialCommand(number));
            const bool connected = serveUntil([&] { return !std::isnan(connectedAt); }, 15000);
            if (connected)
                serveUntil([] { return false; }, 500);
            // Ended: the peer says so, and its BYE has had its answer (baresip
            // does not always print the call's end when it hung up itself).
            const int byes = sipp->countReceived(QStringLiteral("BYE "));
            send(hangupCommand);
            serveUntil([&] { return !std::isnan(endedAt) && sipp->countReceived(QStringLiteral("BYE ")) > byes; }, 10000);
            // The BYE's answer and the last RTP packets.
            serveUntil([] { return false; }, 100);
            lastEnd = sampleProcess(process.processId());
            callCpu += lastEnd.cpuSeconds - before.cpuSeconds;
            callSeconds += lastEnd.takenSeconds - before.takenSeconds;
            if (!connected || std::isnan(endedAt))
            {
                ++failed;
                std::fprintf(stderr, "%s: call %d to %s did not %s:\n%s\n", qPrintable(name), int(calls.size()) + 1,
                             qPrintable(number), connected ? "end" : "connect", qPrintable(seen.right(1500)));
                std::fprintf(stderr, "its sipp: %s\n", qPrintable(sipp->errors().right(1500)));
            }
            calls.push_back({ringing, keyAt, connected ? connectedAt : NAN});
        }

        // sipp answers G.729 then PCMU: the first of them the INVITE offered.
        QString codec() const
        {
            static const QRegularExpression media(QStringLiteral("\\nm=audio \\d+ \\S+((?: \\d+)*)"));
            const QStringList invites = sipp->received(QStringLiteral("INVITE "));
            if (invites.isEmpty())
                return QStringLiteral("none");
            const QStringList offered = media.match(invites.first()).captured(1).split(u' ', Qt::SkipEmptyParts);
            return offered.contains(QStringLiteral("18"))  ? QStringLiteral("G.729")
                   : offered.contains(QStringLiteral("0")) ? QStringLiteral("PCMU")
                                                           : QStringLiteral("none");
        }

        bool registered() const
        {
            static const QRegularExpression cseq(QStringLiteral("\\nCSeq:\\s*\\d+\\s+REGISTER\\b"),
                                                 QRegularExpression::CaseInsensitiveOption);
            const QStringList answers = sipp->sent(QStringLiteral("SIP/2.0 200"));
            return std::ranges::any_of(answers, [](const QString &answer) { return cseq.match(answer).hasMatch(); });
        }

        // Key -> INVITE and 200 OK -> connected of each call, from sipp's trace.
        void latencies(bool ringing, std::vector<double> *toInvite, std::vector<double> *toConnected) const
        {
            static const QRegularExpression callId(QStringLiteral("\\nCall-ID:\\s*(\\S+)"),
                                                   QRegularExpression::CaseInsensitiveOption);
            static const QRegularExpression inviteCseq(QStringLiteral("\\nCSeq:\\s*\\d+\\s+INVITE\\b"),
                                                       QRegularExpression::CaseInsensitiveOption);
            const QStringList invites = sipp->received(QStringLiteral("INVITE "));
            const QList<double> inviteTimes = sipp->receivedTimes(QStringLiteral("INVITE "));
            const QStringList oks = sipp->sent(QStringLiteral("SIP/2.0 200"));
            const QList<double> okTimes = sipp->sentTimes(QStringLiteral("SIP/2.0 200"));
            qsizetype next = 0;
            for (const CallRecord &call : calls)
            {
                if (call.ringing != ringing || std::isnan(call.connected))
                    continue;
                // The first INVITE at or after the key is this call's.
                while (next < invites.size() && inviteTimes[next] < call.key)
                    ++next;
                if (next >= invites.size())
                    break;
                const QString id = callId.match(invites[next]).captured(1);
                toInvite->push_back(inviteTimes[next] - call.key);
                for (qsizetype i = 0; i < oks.size(); ++i)
                {
                    if (okTimes[i] >= inviteTimes[next] && inviteCseq.match(oks[i]).hasMatch()
                        && callId.match(oks[i]).captured(1) == id)
                    {
                        toConnected->push_back(call.connected - okTimes[i]);
                        break;
                    }
                }
            }
        }
    };

    std::unique_ptr<SippPeer> startSipp(QString *error)
    {
        SippPeer::Options options;
        options.scenario = QStringLiteral("peers_server.xml");
        options.keys = {{QStringLiteral("ring_ms"), QStringLiteral("100")}};
        // The caller's voice comes back: each peer decodes as much as it encodes.
        options.extraArgs = {QStringLiteral("-mp"), QString::number(TelephonyHarness::freeUdpPort(true)),
                             QStringLiteral("-rtp_echo")};
        auto sipp = std::make_unique<SippPeer>(options);
        if (!sipp->start(error))
            return nullptr;
        return sipp;
    }

    void writeFile(const QString &path, const QString &text)
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text.toUtf8());
    }

    QString figure(double value, int decimals)
    {
        return std::isnan(value) ? QStringLiteral("–") : QString::number(value, 'f', decimals);
    }
}

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--program")
        return program(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--first-window")
        return firstWindow(argc, argv);

    QCoreApplication app(argc, argv);
    const int callsPerPeer = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 300;
    const int idleSeconds = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 30;
    const QString linphonec = QStandardPaths::findExecutable(QStringLiteral("linphonec"));
    const QString baresip = QStandardPaths::findExecutable(QStringLiteral("baresip"));
    if (linphonec.isEmpty() || baresip.isEmpty())
    {
        std::fprintf(stderr, "linphonec and baresip are needed (Debian packages linphone-cli and baresip-core)\n");
        return 1;
    }

    FakeOperator service;
    QString error;
    if (!service.started())
    {
        std::fprintf(stderr, "the fake operator did not start: %s\n", qPrintable(service.startError()));
        return 1;
    }
    QTemporaryDir dir;
    std::vector<std::unique_ptr<Peer>> peers;
    for (const char *name : {"program", "linphonec", "baresip"})
    {
        auto peer = std::make_unique<Peer>();
        peer->name = QString::fromLatin1(name);
        peer->sipp = startSipp(&error);
        if (!peer->sipp)
        {
            std::fprintf(stderr, "sipp did not start: %s\n", qPrintable(error));
            return 1;
        }
        peer->listen();
        peers.push_back(std::move(peer));
    }
    Peer &kalimbara = *peers[0];
    Peer &linphone = *peers[1];
    Peer &bare = *peers[2];

    // The program: its login provisions its own sipp as both servers.
    service.setState(
        {{QStringLiteral("provisioning"), QJsonObject{{QStringLiteral("encryption/server"), kalimbara.sipp->address()},
                                                      {QStringLiteral("sip/server"), kalimbara.sipp->address()}}}});
    const QString serviceFile = service.writeServiceFile(dir.path());
    kalimbara.printsTimes = true;
    kalimbara.dialCommand = [](const QString &number) { return QStringLiteral("dial %1\n").arg(number).toLatin1(); };
    kalimbara.hangupCommand = "hangup\n";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // KALIMBARA_BENCH_PLATFORM: another of Qt's platforms for the program,
    // "xcb" on the DISPLAY given (its window's pixels are then shared memory
    // with the display server, as on a desktop, not the program's own).
    const QString platform = qEnvironmentVariable("KALIMBARA_BENCH_PLATFORM", QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    kalimbara.process.setProcessEnvironment(environment);
    kalimbara.process.setStandardErrorFile(dir.path() + QStringLiteral("/program.log"));
    // KALIMBARA_BENCH_WRAPPER: a command the program is started under (a
    // profiler: heaptrack, perf record), which then runs the rest.
    QStringList programCommand{QCoreApplication::applicationFilePath(), QStringLiteral("--program"), serviceFile,
                               dir.path() + QStringLiteral("/program")};
    const QString wrapper = qEnvironmentVariable("KALIMBARA_BENCH_WRAPPER");
    if (!wrapper.isEmpty())
        programCommand.prepend(wrapper);
    kalimbara.process.start(programCommand.takeFirst(), programCommand);

    // linphonec as idle_bench runs it, but reading its commands on stdin.
    const QString linphoneFolder = dir.path() + QStringLiteral("/linphonec");
    QDir().mkpath(linphoneFolder + QStringLiteral("/home/.local/share/linphone"));
    writeFile(
        linphoneFolder + QStringLiteral("/rc"),
        QStringLiteral("[sip]\nsip_port=%1\nsip_tcp_port=0\nsip_tls_port=0\nbind_address=127.0.0.1\ndefault_proxy=0\n"
                       "register_only_when_network_is_up=0\nregister_only_when_upnp_is_ok=0\nguess_hostname=0\n"
                       "[storage]\nbackend=sqlite3\nuri=%2/linphone.db\n[rtp]\naudio_rtp_port=%3\n"
                       "[proxy_0]\nreg_proxy=sip:%4\nreg_identity=sip:2002@%4\nreg_expires=300\n"
                       "reg_sendregister=1\npublish=0\n")
            .arg(TelephonyHarness::freeUdpPort())
            .arg(linphoneFolder)
            .arg(TelephonyHarness::freeUdpPort(true))
            .arg(linphone.sipp->address()));
    const QString linphoneTarget = linphone.sipp->address();
    linphone.dialCommand = [linphoneTarget](const QString &number) {
        return QStringLiteral("call sip:%1@%2\n").arg(number, linphoneTarget).toLatin1();
    };
    linphone.hangupCommand = "terminate\n";
    linphone.connectedLine = QRegularExpression(QStringLiteral("Call \\d+ with \\S+ connected\\."));
    linphone.endedLine = QRegularExpression(QStringLiteral("Call \\d+ with \\S+ ended"));
    QProcessEnvironment linphoneEnvironment = QProcessEnvironment::systemEnvironment();
    linphoneEnvironment.insert(QStringLiteral("HOME"), linphoneFolder + QStringLiteral("/home"));
    linphone.process.setProcessEnvironment(linphoneEnvironment);
    linphone.process.setWorkingDirectory(linphoneFolder);
    linphone.process.setStandardErrorFile(linphoneFolder + QStringLiteral("/linphonec.log"));
    linphone.process.start(QStringLiteral("stdbuf"), {QStringLiteral("-oL"), linphonec, QStringLiteral("-c"),
                                                      linphoneFolder + QStringLiteral("/rc")});

    // baresip with only the modules a call needs; sound through ALSA's
    // PulseAudio plug-in, to the same sound server as the other two.
    const QString bareFolder = dir.path() + QStringLiteral("/baresip");
    QDir().mkpath(bareFolder);
    const int bareRtp = TelephonyHarness::freeUdpPort(true);
    writeFile(bareFolder + QStringLiteral("/config"),
              QStringLiteral("poll_method epoll\nsip_listen 127.0.0.1:%1\nnet_interface 127.0.0.1\n"
                             "audio_player alsa,pulse\naudio_source alsa,pulse\naudio_alert alsa,pulse\n"
                             "rtp_ports %2-%3\nmodule_path /usr/lib/baresip/modules\nmodule stdio.so\n"
                             "module g711.so\nmodule alsa.so\nmodule_app account.so\nmodule_app menu.so\n")
                  .arg(TelephonyHarness::freeUdpPort())
                  .arg(bareRtp)
                  .arg(bareRtp + 19));
    writeFile(bareFolder + QStringLiteral("/accounts"),
              QStringLiteral("<sip:2003@%1>;regint=300;mwi=no;answermode=manual\n").arg(bare.sipp->address()));
    const QString bareTarget = bare.sipp->address();
    bare.dialCommand = [bareTarget](const QString &number) {
        return QStringLiteral("/dial sip:%1@%2\n").arg(number, bareTarget).toLatin1();
    };
    bare.hangupCommand = "/hangup\n";
    bare.connectedLine = QRegularExpression(QStringLiteral("Call established: "));
    bare.endedLine = QRegularExpression(QStringLiteral("terminate call |Call with \\S+ terminated"));
    bare.process.setProcessChannelMode(QProcess::MergedChannels);
    // Line-buffered, as on a terminal: each line is timed when it is printed.
    bare.process.start(QStringLiteral("stdbuf"), {QStringLiteral("-oL"), baresip, QStringLiteral("-f"), bareFolder});

    const bool allRegistered = serveUntil(
        [&] {
            return std::ranges::all_of(peers, [](const auto &peer) { return peer->registered(); })
                   && kalimbara.seen.contains(QStringLiteral("ready"));
        },
        30000);
    for (const auto &peer : peers)
    {
        if (!peer->registered() || peer->process.state() != QProcess::Running)
        {
            std::fprintf(stderr, "%s is not registered: %s\n%s\n", qPrintable(peer->name),
                         qPrintable(peer->seen.right(2000)), qPrintable(peer->sipp->errors()));
            return 1;
        }
    }
    if (!allRegistered)
        return 1;

    // Idle, all three over the same seconds, after the starts have settled.
    serveUntil([] { return false; }, 3000);
    for (const auto &peer : peers)
        peer->idleBefore = sampleProcess(peer->process.processId());
    QElapsedTimer idleWall;
    idleWall.start();
    serveUntil([] { return false; }, idleSeconds * 1000);
    for (const auto &peer : peers)
        peer->idleAfter = sampleProcess(peer->process.processId());
    const double idleElapsed = double(idleWall.elapsed()) / 1000.0;
    // KALIMBARA_BENCH_SMAPS: a folder that gets each peer's memory by mapping,
    // idle (NAME.smaps) and after the calls (NAME-calls.smaps), for
    // scripts/smaps-summary.py.
    const QString smapsFolder = qEnvironmentVariable("KALIMBARA_BENCH_SMAPS");
    const auto writeSmaps = [&](const QString &suffix) {
        if (smapsFolder.isEmpty())
            return;
        QDir().mkpath(smapsFolder);
        for (const auto &peer : peers)
            writeFile(smapsFolder + u'/' + peer->name + suffix + QStringLiteral(".smaps"),
                      readProcText(QStringLiteral("/proc/%1/smaps").arg(peer->process.processId())));
    };
    writeSmaps(QString());
    const bool stillRegistered = std::ranges::all_of(peers, [](const auto &peer) { return peer->registered(); });

    // The calls, interleaved; who goes first turns each round.
    const int warmCalls = std::min(10, callsPerPeer);
    for (int round = 0; round < callsPerPeer; ++round)
    {
        const bool ringing = round % 2 == 1;
        for (size_t i = 0; i < peers.size(); ++i)
        {
            Peer &peer = *peers[(size_t(round) + i) % peers.size()];
            peer.call(ringing ? QStringLiteral("1231") : QStringLiteral("1230"), ringing);
            if (round + 1 == warmCalls)
                peer.warm = sampleProcess(peer.process.processId());
        }
        if ((round + 1) % 50 == 0)
            std::fprintf(stderr, "%d of %d rounds\n", round + 1, callsPerPeer);
    }
    for (const auto &peer : peers)
        peer->last = sampleProcess(peer->process.processId());
    writeSmaps(QStringLiteral("-calls"));

    // The peers stop before the program's starts are timed alone. linphonec
    // may hang on a polite stop.
    bare.process.write("/quit\n");
    linphone.process.kill();
    kalimbara.process.closeWriteChannel();
    for (const auto &peer : peers)
    {
        if (!peer->process.waitForFinished(5000))
        {
            peer->process.kill();
            peer->process.waitForFinished(5000);
        }
    }

    // Exec -> login form, in fresh processes (the peers have no window).
    std::vector<double> firstWindowMs;
    for (int run = 0; run < 5; ++run)
    {
        QTemporaryDir runFolder;
        QProcess child;
        child.setProcessEnvironment(environment);
        const double launched = monotonicMs();
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--first-window"), serviceFile, runFolder.path()});
        child.waitForFinished(60000);
        const QRegularExpressionMatch shown = QRegularExpression(QStringLiteral("login-shown ([0-9.]+)"))
                                                  .match(QString::fromLocal8Bit(child.readAllStandardOutput()));
        if (shown.hasMatch())
            firstWindowMs.push_back(shown.captured(1).toDouble() - launched);
    }

    // The table: one row per figure, lower is better in each.
    struct Row
    {
        QString title;
        int decimals;
        std::function<double(const Peer &)> value;
    };
    const auto latency = [](bool ringing, bool connected) {
        return [ringing, connected](const Peer &peer) {
            std::vector<double> toInvite;
            std::vector<double> toConnected;
            peer.latencies(ringing, &toInvite, &toConnected);
            return median(connected ? toConnected : toInvite);
        };
    };
    const int measuredCalls = callsPerPeer - warmCalls;
    const std::vector<Row> rows{
        {QStringLiteral("idle CPU, % of a core"), 3,
         [&](const Peer &p) { return (p.idleAfter.runNs - p.idleBefore.runNs) / 1e9 / idleElapsed * 100.0; }},
        {QStringLiteral("idle wake-ups/s"), 1,
         [&](const Peer &p) { return double(p.idleAfter.wakeUps - p.idleBefore.wakeUps) / idleElapsed; }},
        {QStringLiteral("RSS idle, MiB"), 1, [](const Peer &p) { return p.idleAfter.residentKb / 1024.0; }},
        {QStringLiteral("anonymous PSS idle, MiB"), 1, [](const Peer &p) { return p.idleAfter.anonymousPssKb / 1024.0; }},
        {QStringLiteral("key -> INVITE on the wire, ms"), 2,
         [&](const Peer &p) {
             std::vector<double> all;
             std::vector<double> unused;
             p.latencies(false, &all, &unused);
             p.latencies(true, &all, &unused);
             return median(all);
         }},
        {QStringLiteral("200 -> connected, 180+200 together, ms"), 2, latency(false, true)},
        {QStringLiteral("200 -> connected, 100 ms ringing, ms"), 2, latency(true, true)},
        // Above the idle window's rate when work of a call goes on after its
        // measured window (requests, database writes) or the load changed.
        {QStringLiteral("idle CPU between calls, % of a core"), 3,
         [](const Peer &p) { return p.gapSeconds > 0 ? p.gapCpu / p.gapSeconds * 100.0 : NAN; }},
        // Net of the idle rate between calls, which the same load as the
        // calls' bears (the idle window before them may have had another).
        {QStringLiteral("CPU per call (0.5 s connected), ms"), 1,
         [](const Peer &p) {
             return p.calls.empty() || p.gapSeconds <= 0
                        ? NAN
                        : (p.callCpu - p.gapCpu / p.gapSeconds * p.callSeconds) / double(p.calls.size()) * 1000.0;
         }},
        // Everything each one spent from its first call to its last, idle
        // loops and work after a call's window included, over its calls.
        {QStringLiteral("CPU per call, all of the calls' run, ms"), 1,
         [](const Peer &p) {
             return p.calls.empty() ? NAN
                                    : (p.last.cpuSeconds - p.idleAfter.cpuSeconds) / double(p.calls.size()) * 1000.0;
         }},
        {QStringLiteral("memory per call (anon. PSS), KiB"), 2,
         [&](const Peer &p) {
             return measuredCalls > 0 ? double(p.last.anonymousPssKb - p.warm.anonymousPssKb) / measuredCalls : NAN;
         }},
        {QStringLiteral("exec -> first window, ms"), 0,
         [&](const Peer &p) { return &p == &kalimbara ? median(firstWindowMs) : NAN; }},
    };

    std::printf("side by side on 127.0.0.1, each with its own sipp; idle over the same %.0f s%s; "
                "%d calls each, interleaved\n",
                idleElapsed, stillRegistered ? " (all registered throughout)" : " (NOT all registered)", callsPerPeer);
    std::printf("%-42s %10s %10s %10s %10s\n", "", "program", "linphonec", "baresip", "ratio");
    for (const Row &row : rows)
    {
        const double mine = row.value(kalimbara);
        const double linphoneValue = row.value(linphone);
        const double bareValue = row.value(bare);
        double best = NAN;
        for (double value : {linphoneValue, bareValue})
        {
            if (!std::isnan(value) && (std::isnan(best) || value < best))
                best = value;
        }
        const double ratio = !std::isnan(mine) && !std::isnan(best) && best > 0 ? mine / best : NAN;
        // A peer that spent nothing leaves no ratio to print, yet the program is behind it.
        const QString ratioText = !std::isnan(mine) && best == 0
                                      ? (mine > 0 ? QStringLiteral("inf") : QStringLiteral("1.00"))
                                      : figure(ratio, 2);
        std::printf("%-42s %10s %10s %10s %10s\n", qPrintable(row.title), qPrintable(figure(mine, row.decimals)),
                    qPrintable(figure(linphoneValue, row.decimals)), qPrintable(figure(bareValue, row.decimals)),
                    qPrintable(ratioText));
    }
    std::printf("ratio: the program's figure over the better peer's (below 1: the program is ahead); "
                "idle figures over the one window, latencies medians, CPU per call a mean net of the idle rate between "
                "calls (the next row: all "
                "each spent from its first call to its last, over its calls), memory "
                "per call the growth from call %d to call %d over those calls\n",
                warmCalls, callsPerPeer);
    std::printf("codec of the calls: program %s, linphonec %s, baresip %s\n", qPrintable(kalimbara.codec()),
                qPrintable(linphone.codec()), qPrintable(bare.codec()));
    int failures = 0;
    for (const auto &peer : peers)
    {
        if (peer->failed > 0)
            std::printf("%s: %d of %d calls did not connect or end\n", qPrintable(peer->name), peer->failed,
                        int(peer->calls.size()));
        failures += peer->failed;
    }
    return stillRegistered && failures == 0 ? 0 : 1;
}
