#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real SIP peer for a test: sipp running one scenario from
// tests/fixtures/sip, over UDP on 127.0.0.1 only, stopped when this object
// goes. A scenario's "<!-- default: -key NAME "VALUE" -->" comments give the
// defaults of its keys; Options::keys override them.
class SippPeer final
{
public:
    struct Options
    {
        // Each member has an initializer so that designated initializers
        // may leave any of them out without -Wmissing-field-initializers.
        QString scenario{};          // file name in tests/fixtures/sip, e.g. "registrar.xml"
        int localPort = 0;           // 0: a free UDP port on 127.0.0.1
        QString remote{};            // "127.0.0.1:port" for UAC scenarios, empty for UAS
        QMap<QString, QString> keys{}; // -key name value; the name "service" is sipp's -s
        int calls = 0;               // -m; 0: no limit, except that a UAC places one call
        QStringList extraArgs{};     // more sipp options, e.g. {"-recv_timeout", "5000"}
    };

    explicit SippPeer(Options options);
    ~SippPeer(); // stops sipp if it still runs
    Q_DISABLE_COPY_MOVE(SippPeer)

    // Returns once sipp has bound its port (or has already run to its end),
    // false with a reason if it could not start.
    bool start(QString *error = nullptr);
    bool isRunning() const;
    int port() const { return m_port; }
    QString address() const; // "127.0.0.1:port"

    // True once sipp has exited, within msecs or before.
    bool waitForFinished(int msecs);
    // sipp's exit code: 0 every call succeeded, 1 some failed, 97 stopped by
    // an internal command, 99 no call processed, 254 port in use, 255 fatal;
    // -1 before start, while running, or if it crashed.
    // After stop() it still tells whether any call had failed.
    int exitCode() const;

    // Every SIP message sent and received so far (sipp's -trace_msg file).
    QString messages() const;
    // Full text of each message received whose start line begins with the
    // prefix, e.g. "REGISTER sip:127.0.0.1:5070" or "SIP/2.0 200"; in order,
    // retransmissions included.
    QStringList received(const QString &startLinePrefix) const;
    QStringList sent(const QString &startLinePrefix) const;
    int countReceived(const QString &startLinePrefix) const;
    int countSent(const QString &startLinePrefix) const;
    // When each such message went, in wall-clock milliseconds since 1970 (as
    // QDateTime::currentMSecsSinceEpoch, with sipp's microseconds).
    QList<double> receivedTimes(const QString &startLinePrefix) const { return times(true, startLinePrefix); }
    QList<double> sentTimes(const QString &startLinePrefix) const { return times(false, startLinePrefix); }
    // Unexpected messages, aborted calls and the like (-trace_err, less the
    // scenarios' routine time-out notes), then the end of sipp's own screen
    // output: for failure messages.
    QString errors() const;
    QStringList arguments() const { return m_arguments; }

    // SIGTERM, then SIGKILL if sipp has not exited within 3 s.
    void stop();

    static QString scenarioDirectory();
    // The sipp program ($SIPP, else "sipp" on PATH); empty if there is none.
    static QString program();
    // NAME -> VALUE from a scenario's default comments.
    static QMap<QString, QString> scenarioDefaults(const QString &scenario, QString *error = nullptr);

private:
    bool startOnce(int port, QString *error, bool *portTaken);
    struct Message
    {
        bool received = false;
        double wallMs = 0;
        QString text;
    };
    QList<Message> parsedMessages() const;
    QStringList messagesMatching(bool wantReceived, const QString &startLinePrefix) const;
    QList<double> times(bool wantReceived, const QString &startLinePrefix) const;
    QString readFile(const QString &name) const;

    Options m_options;
    QTemporaryDir m_dir;
    mutable QProcess m_process; // mutable: isRunning() polls it
    QStringList m_arguments;
    int m_port = 0;
    bool m_started = false;
};
