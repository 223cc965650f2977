/*
 * Runs a Python service as a child process and drives it over HTTP. The constructor starts the
 * script and blocks until it prints one JSON line, whose control port, CA file and server map the
 * other methods rely on. Scripting, request and state methods all go through one blocking call to
 * the control port, while the URL builders read the stored map. The same URLs and CA file reach a
 * program either through its state in memory or through a rewritten copy of the service file.
 */
#include "fake_operator.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <curl/curl.h>

#include <qcoro/qcorotask.h>

#include "core/api/provisioning.h"
#include "core/startup/startup_authentication.h"
#include "core/state/program_state.h"

namespace
{
    // libcurl may deliver a body in several pieces, so each is appended; returning anything but
    // the full byte count would make it abort the transfer.
    size_t collect(char *data, size_t size, size_t count, void *out)
    {
        static_cast<QByteArray *>(out)->append(data, qsizetype(size * count));
        return size * count;
    }
}

FakeOperator::FakeOperator(const QString &servers, const QStringList &options)
{
    const QString script = QStringLiteral(KALIMBARA_SOURCE_DIR "/tests/fixtures/operator/fake_operator.py");
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // Keeps the part before the colon, so "A:https,B:http" gives A and B in that order.
    for (const QString &server : servers.split(u','))
        m_serverNames << server.section(u':', 0, 0);
    // The child's errors go straight to the test's own error output, leaving standard output to
    // carry the ready line alone.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(python, QStringList{script, QStringLiteral("--servers"), servers, QStringLiteral("--cert-dir"),
                                        m_certDir.path()} + options);
    if (!m_process.waitForStarted(5000))
    {
        m_startError = QStringLiteral("python3 did not start: ") + m_process.errorString();
        return;
    }
    // The ready line comes once every socket listens.
    while (!m_process.canReadLine())
    {
        // A read can bring only part of a line, hence the loop; the 20 seconds bound each wait,
        // not the whole start. A child that exits early also ends up here.
        if (!m_process.waitForReadyRead(20000))
        {
            m_startError = QStringLiteral("the fake operator printed no ready line");
            return;
        }
    }
    // Text that is not a JSON object parses to an empty one, which leaves the control port 0, and
    // started() is then false.
    const QJsonObject ready = QJsonDocument::fromJson(m_process.readLine()).object();
    m_controlPort = ready.value(QStringLiteral("control")).toInt();
    m_caFile = ready.value(QStringLiteral("ca_file")).toString();
    m_servers = ready.value(QStringLiteral("servers")).toObject();
    if (m_controlPort == 0)
        m_startError = QStringLiteral("the ready line named no control port");
}

FakeOperator::~FakeOperator()
{
    // Also covers a child that never started.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // The child gets 5 seconds to end by itself before it is killed, so destruction can block for
    // about 7 seconds at worst.
    if (!m_process.waitForFinished(5000))
    {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

// A server name not in the ready line gives an empty string.
QString FakeOperator::base(const QString &server) const
{
    return m_servers.value(server).toObject().value(QStringLiteral("base")).toString();
}

int FakeOperator::port(const QString &server) const
{
    return m_servers.value(server).toObject().value(QStringLiteral("port")).toInt();
}

// Blocks for up to 10 seconds. An answer that is neither a JSON array nor an object, an empty one
// included, comes back as an empty object.
QJsonValue FakeOperator::call(const QByteArray &method, const QString &path, const QJsonObject &body)
{
    CURL *curl = curl_easy_init();
    const QByteArray url = QStringLiteral("http://127.0.0.1:%1%2").arg(m_controlPort).arg(path).toUtf8();
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QByteArray answer;
    curl_slist *headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (method != "GET")
    {
        // Setting a body switches libcurl to POST, but the custom request above still decides the
        // verb, so DELETE goes out as DELETE with "{}". libcurl does not copy the payload: it must
        // live until the transfer ends.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(payload.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    const QJsonDocument document = QJsonDocument::fromJson(answer);
    if (document.isArray())
        return document.array();
    return document.object();
}

// The kind is inserted last and so replaces a "kind" already in more.
QJsonObject FakeOperator::behaviour(const QString &kind, const QJsonObject &more)
{
    QJsonObject out = more;
    out.insert(QStringLiteral("kind"), kind);
    return out;
}

QString FakeOperator::param(const QJsonValue &request, const char *name)
{
    return request.toObject().value(QStringLiteral("params")).toObject().value(QString::fromLatin1(name)).toString();
}

void FakeOperator::script(const QString &server, const QString &path, const QJsonObject &behaviour, int times)
{
    call("POST", QStringLiteral("/script"),
         {{QStringLiteral("server"), server}, {QStringLiteral("path"), path},
          {QStringLiteral("behaviour"), behaviour}, {QStringLiteral("times"), times}});
}

// Sends a null count where script() sends a number.
void FakeOperator::scriptAlways(const QString &server, const QString &path, const QJsonObject &behaviour)
{
    call("POST", QStringLiteral("/script"),
         {{QStringLiteral("server"), server}, {QStringLiteral("path"), path},
          {QStringLiteral("behaviour"), behaviour}, {QStringLiteral("times"), QJsonValue::Null}});
}

// An answer that is not an array reads as no requests.
QJsonArray FakeOperator::requests()
{
    return call("GET", QStringLiteral("/requests")).toArray();
}

QJsonArray FakeOperator::requests(const QString &path)
{
    QJsonArray out;
    for (const QJsonValue &request : requests())
    {
        if (request.toObject().value(QStringLiteral("path")).toString() == path)
            out.append(request);
    }
    return out;
}

void FakeOperator::clearRequests()
{
    call("DELETE", QStringLiteral("/requests"));
}

void FakeOperator::setState(const QJsonObject &state)
{
    call("POST", QStringLiteral("/state"), state);
}

void FakeOperator::stopServer(const QString &server)
{
    call("POST", QStringLiteral("/servers/stop"), {{QStringLiteral("server"), server}});
}

QStringList FakeOperator::urls(const QString &path) const
{
    QStringList out;
    // Walks the names as given because a QJsonObject sorts its keys: "B:https,A:https" must keep B
    // first.
    for (const QString &name : m_serverNames)
        out << base(name) + path;
    return out;
}

void FakeOperator::pointAt(ProgramState &state) const
{
    state.store.WriteSetting(QStringLiteral("REGISTER_SETTINGS"), QStringLiteral("CA_FILE"), m_caFile);
    state.settings.ConnectTimeout = 2000;
    state.settings.ReceiveTimeout = 4000;
    state.settings.UserId = QStringLiteral("15551234567");
    state.settings.Password = QStringLiteral("4321");
    state.identity.setAppVersion(QStringLiteral("1.0.0"));
    state.identity.OsVersion = QStringLiteral("2.6.1.0");
    state.config.AuthUrls = urls(QStringLiteral("/auth"));
    state.config.ProvisionUrls = urls(QStringLiteral("/vantor/provision?"));
}

bool FakeOperator::logIn(ProgramState &state) const
{
    pointAt(state);
    // Provisioning runs only once authentication has succeeded.
    return awaitAuthentication(state) && QCoro::waitFor(provisionAPIZCall(state)).ok;
}

// Runs an event loop until the task finishes, so timers and network events are handled meanwhile.
bool awaitAuthentication(ProgramState &state)
{
    return QCoro::waitFor(authenticateAtStartup(state)) == StartupAuthentication::Authenticated;
}

QString FakeOperator::writeServiceFile(const QString &folder) const
{
    QFile shipped(QStringLiteral(KALIMBARA_SOURCE_DIR "/config/kalimbara-service.ini"));
    shipped.open(QIODevice::ReadOnly);
    QString text = QString::fromUtf8(shipped.readAll());
    // The dot stops at the line end, so only the rest of that line is replaced and the settings
    // below it stay.
    text.replace(QRegularExpression(QStringLiteral("PROVISION_URLS=.*")),
                 QStringLiteral("PROVISION_URLS=\"") + urls(QStringLiteral("/vantor/provision?")).join(u',') + u'"');
    text.replace(QRegularExpression(QStringLiteral("AUTH_URLS=.*")),
                 QStringLiteral("AUTH_URLS=\"") + urls(QStringLiteral("/auth")).join(u',') + u'"');
    // Lands in whichever section the shipped file ends with, and needs that text to end in a line
    // break.
    text += QStringLiteral("CA_FILE=") + m_caFile + u'\n';
    const QString path = folder + QStringLiteral("/kalimbara-service.ini");
    QFile out(path);
    // Opening for writing empties an existing file, so a second call for the same folder replaces
    // the first copy.
    out.open(QIODevice::WriteOnly);
    out.write(text.toUtf8());
    return path;
}
