#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class ProgramState;

// The fake operator service (tests/fixtures/operator) in a child process, on
// 127.0.0.1, stopped when this object goes.
class FakeOperator final
{
public:
    // servers: names and schemes in order, "A:https,B:https,C:http";
    // options: more of the service's command line, e.g. {"--demo"}.
    explicit FakeOperator(const QString &servers = QStringLiteral("A:https,B:https,C:https"),
                          const QStringList &options = {});
    ~FakeOperator();
    Q_DISABLE_COPY_MOVE(FakeOperator)

    bool started() const { return m_controlPort != 0; }
    QString startError() const { return m_startError; }

    QString base(const QString &server) const; // "https://127.0.0.1:port"
    int port(const QString &server) const;
    QString caFile() const { return m_caFile; }
    int controlPort() const { return m_controlPort; }

    // The control interface.
    QJsonValue call(const QByteArray &method, const QString &path, const QJsonObject &body = {});
    void script(const QString &server, const QString &path, const QJsonObject &behaviour, int times = 1);
    void scriptAlways(const QString &server, const QString &path, const QJsonObject &behaviour);
    QJsonArray requests();
    // Only the requests for this path, in order.
    QJsonArray requests(const QString &path);
    void clearRequests();
    void setState(const QJsonObject &state);
    void stopServer(const QString &server);

    // The request paths of the shipped service file.
    static inline const QString balancePath = QStringLiteral("/vantor/balance");
    static inline const QString ratePath = QStringLiteral("/vantor/destination_rate");
    static inline const QString lastCallPath = QStringLiteral("/vantor/last_call");
    static inline const QString historyPath = QStringLiteral("/vantor/call_history");

    static QJsonObject behaviour(const QString &kind, const QJsonObject &more = {});
    // A query parameter of a recorded request, as the client sent it.
    static QString param(const QJsonValue &request, const char *name);

    // The URL of this path on every server, in server order.
    QStringList urls(const QString &path) const;
    // Points a program at this service: its CA, its authentication and
    // provisioning servers, the default subscriber and the usual time-outs.
    void pointAt(ProgramState &state) const;
    // pointAt, then the start-up authentication and provisioning as the
    // program's start runs them: a session for the account requests. False
    // (LastErrorCode tells why) when either fails.
    bool logIn(ProgramState &state) const;
    // A copy of the shipped service file whose built-in lists are this
    // service's servers and which trusts its certificate; returns its path.
    QString writeServiceFile(const QString &folder) const;

private:
    QTemporaryDir m_certDir;
    QProcess m_process;
    int m_controlPort = 0;
    QString m_caFile;
    QJsonObject m_servers;
    QStringList m_serverNames; // in the order given
    QString m_startError;
};

// The start-up authentication, awaited: true when a session was made.
bool awaitAuthentication(ProgramState &state);

