#include "sipp_peer.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    // sipp's exit codes for "could not bind" and "fatal error".
    constexpr int exitPortInUse = 254;
    constexpr int exitFatal = 255;

    // A UDP port on 127.0.0.1 that was free a moment ago.
    int freeUdpPort()
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0)
            return 0;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        // Stays 0 unless both the bind and the look-up succeed; start() takes 0 as "no port". The
        // socket is closed before returning, so the number is a hint and not a reservation.
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
        return port;
    }

    // Whether process pid has a UDP socket bound to 127.0.0.1:port. Reads
    // /proc rather than trying to bind, so it cannot race sipp for the port,
    // and matches socket inodes so another program's socket does not count.
    bool boundBy(qint64 pid, int port)
    {
        QFile table(QStringLiteral("/proc/net/udp"));
        if (!table.open(QIODevice::ReadOnly))
            return false;
        const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
        QList<QByteArray> inodes;
        for (const QByteArray &line : table.readAll().split('\n'))
        {
            // Columns are padded with blanks, hence simplified(). Field 1 is the local address and
            // field 9 the inode; the table's heading line drops out because its field 1 is no
            // address.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 9 && fields.at(1) == local)
                inodes << "socket:[" + fields.at(9) + ']';
        }
        if (inodes.isEmpty())
            return false;
        const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
        // QDir::System is needed: the entries are links to names such as "socket:[12345]" that do
        // not exist as files, and Qt leaves broken links out without it.
        for (const QString &fd : QDir(fdDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        {
            // readlink() adds no terminating zero. The zeroed array, with its last byte held back,
            // supplies one for the QByteArray made from it.
            char target[64] = {};
            const QByteArray path = QFile::encodeName(fdDir + u'/' + fd);
            if (::readlink(path.constData(), target, sizeof target - 1) > 0 && inodes.contains(QByteArray(target)))
                return true;
        }
        return false;
    }
}

SippPeer::SippPeer(Options options)
    : m_options(std::move(options))
{
}

SippPeer::~SippPeer()
{
    // Runs before the members are destroyed, so the child has been told to end while its process
    // object and log folder still exist.
    stop();
}

QString SippPeer::scenarioDirectory()
{
    return QStringLiteral(KALIMBARA_SOURCE_DIR "/tests/fixtures/sip");
}

// The SIPP environment variable wins over the search path and is not checked here, so a wrong path
// shows up later as "sipp did not start". An empty result means sipp was not found.
QString SippPeer::program()
{
    const QString fromEnvironment = qEnvironmentVariable("SIPP");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStandardPaths::findExecutable(QStringLiteral("sipp"));
}

// Reads the default values a scenario file notes in its XML comments: <!-- default: -key code
// "486" --> yields code = 486, and a default for -s is stored under the name "service". If a key
// is noted twice, the later one stays. The error text is set just when the file cannot be read; a
// scenario without defaults gives an empty map and no error.
QMap<QString, QString> SippPeer::scenarioDefaults(const QString &scenario, QString *error)
{
    QMap<QString, QString> defaults;
    QFile file(scenarioDirectory() + u'/' + scenario);
    if (!file.open(QIODevice::ReadOnly))
    {
        if (error)
            *error = QStringLiteral("cannot read scenario %1: %2").arg(file.fileName(), file.errorString());
        return defaults;
    }
    // The raw string has its own delimiter, re, because the pattern contains )" and a plain raw
    // string would end there.
    static const QRegularExpression keyDefault(QStringLiteral(R"re(<!--\s*default:\s*-key\s+(\w+)\s+"([^"]*)")re"));
    static const QRegularExpression serviceDefault(QStringLiteral(R"re(<!--\s*default:\s*-s\s+"([^"]*)")re"));
    const QString text = QString::fromUtf8(file.readAll());
    for (auto it = keyDefault.globalMatch(text); it.hasNext();)
    {
        const auto match = it.next();
        defaults.insert(match.captured(1), match.captured(2));
    }
    const auto service = serviceDefault.match(text);
    if (service.hasMatch())
        defaults.insert(QStringLiteral("service"), service.captured(1));
    return defaults;
}

// Works once for each object: as soon as a sipp process has been launched, m_started stays set,
// even if that attempt failed. The check stands before the loop, so the retries inside it are not
// refused. On false, the reason goes to error if the caller passed one.
bool SippPeer::start(QString *error)
{
    QString reason;
    if (m_started)
        reason = QStringLiteral("this peer was started already");
    else if (!m_dir.isValid())
        reason = QStringLiteral("no temporary folder: ") + m_dir.errorString();
    else if (program().isEmpty())
        reason = QStringLiteral("sipp not found (Debian package sip-tester)");
    else
    {
        // A picked port can be taken by someone else before sipp binds it;
        // then pick another.
        const int attempts = m_options.localPort == 0 ? 3 : 1;
        // Three tries with picked ports, but one with a port the test asked for, since another
        // port would not do there.
        for (int attempt = 0; attempt < attempts; ++attempt)
        {
            const int port = m_options.localPort != 0 ? m_options.localPort : freeUdpPort();
            bool portTaken = false;
            // Drops the message of the attempt before, so the caller sees the reason for the last
            // one.
            reason.clear();
            if (port == 0)
                reason = QStringLiteral("no free UDP port on 127.0.0.1");
            else if (startOnce(port, &reason, &portTaken))
                return true;
            // Another port helps just when the old one was taken. A missing scenario or a fatal
            // error would come out the same again.
            if (!portTaken)
                break;
        }
    }
    if (error)
        *error = reason;
    return false;
}

// One launch on one port. True means that sipp holds the port or has already played its scenario,
// and m_port is set. On false, error has the reason, and portTaken is set if sipp's exit code says
// it could not bind.
bool SippPeer::startOnce(int port, QString *error, bool *portTaken)
{
    QString defaultsError;
    QMap<QString, QString> keys = scenarioDefaults(m_options.scenario, &defaultsError);
    if (!defaultsError.isEmpty())
    {
        *error = defaultsError;
        return false;
    }
    // Inserted after the defaults so that they replace them: a default code of 486 and an option
    // code of 603 give 603.
    for (auto it = m_options.keys.cbegin(); it != m_options.keys.cend(); ++it)
        keys.insert(it.key(), it.value());

    const QString dir = m_dir.path();
    QStringList args{
        QStringLiteral("-sf"), scenarioDirectory() + u'/' + m_options.scenario,
        QStringLiteral("-t"), QStringLiteral("u1"),
        // Signalling, media and the control socket all on the loopback only.
        QStringLiteral("-i"), QStringLiteral("127.0.0.1"),
        QStringLiteral("-mi"), QStringLiteral("127.0.0.1"),
        QStringLiteral("-bind_local"),
        QStringLiteral("-ci"), QStringLiteral("127.0.0.1"),
        QStringLiteral("-p"), QString::number(port),
        QStringLiteral("-nostdin"),
        QStringLiteral("-trace_msg"), QStringLiteral("-message_file"), dir + QStringLiteral("/messages.log"),
        QStringLiteral("-trace_err"), QStringLiteral("-error_file"), dir + QStringLiteral("/errors.log"),
    };
    // A UAC with no limit would place a new call ten times a second.
    const int calls = m_options.calls > 0 ? m_options.calls : (m_options.remote.isEmpty() ? 0 : 1);
    // With no count given, a peer without a remote gets 0 and so no -m, which lets it go on
    // serving calls; one with a remote gets "-m 1". A count of 3 gives "-m 3" in both cases.
    if (calls > 0)
        args << QStringLiteral("-m") << QString::number(calls);
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
    {
        // sipp's own [service] keyword wins over a -key of that name.
        if (it.key() == QStringLiteral("service"))
            args << QStringLiteral("-s") << it.value();
        else
            args << QStringLiteral("-key") << it.key() << it.value();
    }
    args << m_options.extraArgs;
    if (!m_options.remote.isEmpty())
        args << m_options.remote;
    // Keeps the complete command line, with defaults and overrides merged.
    m_arguments = args;

    // A retry uses the same folder. A trace left by the attempt before would make messages()
    // non-empty below and pass off a failed launch as one that ran.
    QFile::remove(dir + QStringLiteral("/messages.log"));
    QFile::remove(dir + QStringLiteral("/errors.log"));
    // Foreground sipp, its screen to a file: no terminal needed, and its exit
    // code stays readable (-bg would detach).
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setStandardOutputFile(dir + QStringLiteral("/output.log"));
    m_process.start(program(), args);
    if (!m_process.waitForStarted(5000))
    {
        *error = QStringLiteral("sipp did not start: ") + m_process.errorString();
        return false;
    }
    m_started = true;

    // Waits for the first of three outcomes: sipp exits, sipp holds the port, or ten seconds pass.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired())
    {
        if (m_process.state() == QProcess::NotRunning)
        {
            // A short UAC scenario may be over already; a scenario sipp
            // could not load ends before any message, and with code 1 too.
            const int code = m_process.exitCode();
            // Exit code 0 counts as a run, and so does 1 if messages were traced: a call that went
            // wrong is for the test to judge through exitCode(). Code 1 with an empty trace, 254,
            // 255 or a crash is a failed start.
            const bool ran = m_process.exitStatus() == QProcess::NormalExit && code != exitPortInUse
                && code != exitFatal && (code == 0 || !messages().isEmpty());
            if (ran)
            {
                m_port = port;
                return true;
            }
            *portTaken = m_process.exitCode() == exitPortInUse;
            *error = QStringLiteral("sipp exited with %1: %2").arg(m_process.exitCode()).arg(errors());
            return false;
        }
        // Without this wait the caller could send its first datagram before anyone listens on the
        // port.
        if (boundBy(m_process.processId(), port))
        {
            m_port = port;
            return true;
        }
        // Both the pause between two looks and the chance for QProcess to notice an exit, which
        // the state check above relies on.
        m_process.waitForFinished(20);
    }
    *error = QStringLiteral("sipp did not bind 127.0.0.1:%1 within 10 s").arg(port);
    // Ends the child, so that a failed start does not leave a sipp running.
    stop();
    return false;
}

bool SippPeer::isRunning() const
{
    // QProcess learns of the exit from the event loop; a zero wait polls for
    // it, so this is right even when no loop is turning.
    if (m_process.state() == QProcess::NotRunning)
        return false;
    return !m_process.waitForFinished(0);
}

// Meaningful after start() has returned true, as m_port is set there.
QString SippPeer::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

bool SippPeer::waitForFinished(int msecs)
{
    // QProcess::waitForFinished() returns false for a process that is already over, which a caller
    // would take for a time-out.
    if (m_process.state() == QProcess::NotRunning)
        return true;
    return m_process.waitForFinished(msecs);
}

// Gives -1 as long as there is no code to report: never started, still running, or ended by a
// signal, as after the kill() in stop().
int SippPeer::exitCode() const
{
    if (!m_started || isRunning() || m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

void SippPeer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Asks first, so sipp can end in an orderly way, and kills it if it is still there after three
    // seconds. With both waits used up this blocks for about six seconds.
    m_process.terminate();
    if (!m_process.waitForFinished(3000))
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

// A file that cannot be opened reads as empty text, so "no log yet" and "nothing logged" look the
// same to the callers.
QString SippPeer::readFile(const QString &name) const
{
    QFile file(m_dir.path() + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString SippPeer::messages() const
{
    return readFile(QStringLiteral("messages.log"));
}

// Returns sipp's error log without the expected entries, followed by the end of its screen output.
// As that output is added whenever there is some, a result that is not empty does not by itself
// mean an error.
QString SippPeer::errors() const
{
    // The scenarios wait with short receive time-outs, and the registrars
    // run verifyauth on REGISTERs without credentials: sipp logs both
    // every time, and neither is a fault.
    static const QRegularExpression entryStart(QStringLiteral(R"((?=\d{4}-\d\d-\d\d\t\d\d:))"));
    QString text;
    // The pattern looks ahead without consuming, so each entry keeps its time stamp, and an entry
    // of several lines is kept or dropped as a whole.
    for (const QString &entry : readFile(QStringLiteral("errors.log")).split(entryStart, Qt::SkipEmptyParts))
    {
        if (!entry.contains(QStringLiteral(", jumping to label"))
            && !entry.contains(QStringLiteral("verifyAuthHeader: authentication must be digest")))
            text += entry.endsWith(u'\n') ? entry : entry + u'\n';
    }
    const QString output = readFile(QStringLiteral("output.log"));
    // Just the last 4000 characters, where the reason for an exit would stand, to keep a failure
    // message readable.
    if (!output.isEmpty())
        text += QStringLiteral("\n--- sipp output ---\n") + output.right(4000);
    return text;
}

// The trace is a run of blocks: a dashed line with a time stamp, a line
// saying "... message sent ..." or "... message received ...", a blank line,
// then the message itself.
QList<SippPeer::Message> SippPeer::parsedMessages() const
{
    // Each message follows a line of dashes and the wall-clock time it went.
    static const QRegularExpression separator(QStringLiteral(R"(^-{47} (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\.(\d{6})\s*$)"),
                                              QRegularExpression::MultilineOption);
    QList<Message> found;
    const QString trace = messages();
    QList<QRegularExpressionMatch> heads;
    // All separators are collected first, because a block ends where the next one starts; the last
    // block runs to the end of the trace.
    for (auto it = separator.globalMatch(trace); it.hasNext();)
        heads << it.next();
    for (qsizetype i = 0; i < heads.size(); ++i)
    {
        const qsizetype begin = heads[i].capturedEnd();
        const qsizetype end = i + 1 < heads.size() ? heads[i + 1].capturedStart() : trace.size();
        QString rest = trace.mid(begin, end - begin);
        // Leaves \n as the sole line ending, so the texts returned differ from the wire format,
        // where lines end in \r\n.
        rest.remove(u'\r');
        while (rest.startsWith(u'\n'))
            rest.remove(0, 1);
        const qsizetype directionEnd = rest.indexOf(u'\n');
        // A block without a complete direction line is skipped; the trace may be read while sipp
        // is still writing it.
        if (directionEnd < 0)
            continue;
        const QStringView direction = QStringView(rest).left(directionEnd);
        const bool isReceived = direction.contains(u"message received");
        if (!isReceived && !direction.contains(u"message sent"))
            continue;
        QString message = rest.mid(directionEnd + 1);
        while (message.startsWith(u'\n'))
            message.remove(0, 1);
        // Also takes off the blank line that ends the headers of a message without a body.
        while (message.endsWith(u'\n'))
            message.chop(1);
        const QDateTime when = QDateTime::fromString(heads[i].captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The stamp's whole seconds become milliseconds since the epoch, and the six digits after
        // the point are microseconds: .250500 adds 250.5.
        found << Message{isReceived, double(when.toMSecsSinceEpoch()) + heads[i].captured(2).toDouble() / 1000.0, message};
    }
    return found;
}

// The prefix is compared with the start of the message: "INVITE" finds requests, "SIP/2.0 18" both
// 180 and 183 answers, and an empty text everything. A retransmission with a trace block of its
// own is listed again.
QStringList SippPeer::messagesMatching(bool wantReceived, const QString &startLinePrefix) const
{
    QStringList found;
    for (const Message &message : parsedMessages())
    {
        if (message.received == wantReceived && message.text.startsWith(startLinePrefix))
            found << message.text;
    }
    return found;
}

// Uses the same filter and order as messagesMatching(), so entry i of both lists is the same
// message.
QList<double> SippPeer::times(bool wantReceived, const QString &startLinePrefix) const
{
    QList<double> found;
    for (const Message &message : parsedMessages())
    {
        if (message.received == wantReceived && message.text.startsWith(startLinePrefix))
            found << message.wallMs;
    }
    return found;
}

// Received and sent are seen from sipp's side: what the program under test sends appears here.
QStringList SippPeer::received(const QString &startLinePrefix) const
{
    return messagesMatching(true, startLinePrefix);
}

QStringList SippPeer::sent(const QString &startLinePrefix) const
{
    return messagesMatching(false, startLinePrefix);
}

// Parses the whole trace again at each call, so a test can repeat it until the expected number has
// arrived.
int SippPeer::countReceived(const QString &startLinePrefix) const
{
    return int(received(startLinePrefix).size());
}

int SippPeer::countSent(const QString &startLinePrefix) const
{
    return int(sent(startLinePrefix).size());
}
