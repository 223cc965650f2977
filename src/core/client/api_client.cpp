#include "core/client/api_client.h"

#include <QRegularExpression>

#include "core/foundation/diagnostic_log.h"
#include "core/foundation/query_text.h"
#include "core/foundation/service_file.h"
#include "core/settings/service_config.h"
#include "core/settings/settings.h"

namespace
{
    // A Balance failure reads "Balance API failed. (4444)," plus the description; a Provision
    // failure with number 28 also ends in "-----28".
    QString failureLine(const ApiKindInfo &info, const HttpOutcome &failure)
    {
        QString line = QString::fromLatin1(info.failurePrefix);
        if (info.failureCodeUnknown)
            line += QStringLiteral("UNKNOWN),");
        else
            line += QStringLiteral("4444),");
        line += failure.description;
        if (info.failureLineHasNumber)
            line += QStringLiteral("-----") + QString::number(failure.number);
        return line;
    }

    // The subscriber's password, wherever a request or its answer carries it:
    // after "pin=" as the request encodes it (it may hold "&" or blanks, which
    // the log's own pattern would cut short), and as a word of its own in an
    // answer that echoes it, raw, encoded or as XML text.
    QString maskPassword(const QString &line, const QString &password)
    {
        // An empty password would match a bare "pin=" and the gaps between punctuation marks,
        // scattering asterisks through the line.
        if (password.isEmpty())
            return line;
        QString masked = line;
        const QString carried = QStringLiteral("pin=") + encodeQueryValue(password);
        masked.replace(carried, QStringLiteral("pin=***"), Qt::CaseInsensitive);
        // The ampersand goes first; otherwise "<" would become "&lt;" and then "&amp;lt;".
        const QString xmlText = QString(password)
                                    .replace(u'&', QStringLiteral("&amp;"))
                                    .replace(u'<', QStringLiteral("&lt;"))
                                    .replace(u'>', QStringLiteral("&gt;"));
        for (const QString &form : {password, encodeQueryValue(password), xmlText})
        {
            // The borders keep a short password from eating into longer numbers: "12" is masked in
            // ">12<" but not in "4123". Escaping makes its special characters literal.
            const QRegularExpression word(QStringLiteral("(?<![A-Za-z0-9])") + QRegularExpression::escape(form)
                                          + QStringLiteral("(?![A-Za-z0-9])"));
            masked.replace(word, QStringLiteral("***"));
        }
        return masked;
    }
}

// The four arguments are kept as references, so their owners must outlive the client.
ApiClient::ApiClient(const Settings &settings, const QString &userAgent, const ServiceValues &service,
                     DiagnosticLog &log)
    : m_settings(settings)
    , m_userAgent(userAgent)
    , m_service(service)
    , m_log(log)
{
}

ApiClient::~ApiClient()
{
    abandonAll();
}

ApiTransport &ApiClient::transport()
{
    // Made on first use, on the thread that uses it.
    if (!m_transport)
        m_transport = std::make_unique<ApiTransport>();
    return *m_transport;
}

QCoro::Task<ApiResponse> ApiClient::ApiRequest(QString url, ApiKind kind)
{
    const ApiKindInfo &info = kindInfo(kind);
    m_log.WriteLog(QString(12, u'-') + QString::fromLatin1(info.name) + QStringLiteral(" API REQUEST/RESPONSE")
                   + QString(12, u'-'));
    // The mask compiles three patterns: not for a line nobody writes.
    if (m_log.writing())
        m_log.WriteLog(maskPassword(QStringLiteral("URL = ") + url, m_settings.Password));

    const long connectTimeout = sensibleTimeout(m_settings.ConnectTimeout, defaultConnectTimeout);
    const long receiveTimeout = sensibleTimeout(m_settings.ReceiveTimeout, defaultReceiveTimeout);
    HttpGet request;
    request.url = url;
    request.userAgent = m_userAgent;
    request.extraCaFile = m_service.value(QString::fromLatin1(ServiceValue::caFile));
    // curl has no separate resolve and send time-outs: the connect phase
    // gets resolve plus connect, the whole request all four together.
    request.connectTimeoutMs = resolveTimeoutMs + connectTimeout;
    request.totalTimeoutMs = resolveTimeoutMs + connectTimeout + sendTimeoutMs + receiveTimeout;

    const HttpOutcome outcome = co_await transport().get(request);
    ApiResponse response;
    switch (outcome.kind)
    {
    case HttpOutcome::Kind::Abandoned:
        response.kind = ApiResponse::Kind::Abandoned;
        co_return response;
    case HttpOutcome::Kind::Failed:
        m_log.WriteLog(failureLine(info, outcome));
        m_log.WriteLog(LogDashes);
        response.kind = ApiResponse::Kind::TransportFailed;
        co_return response;
    case HttpOutcome::Kind::Answered:
        break;
    }
    response.kind = ApiResponse::Kind::Answered;
    response.body = QString::fromUtf8(outcome.body);
    if (m_log.writing())
        m_log.WriteLog(maskPassword(QStringLiteral("RESPONSE = ") + response.body, m_settings.Password));
    co_return response;
}

// True means go on without suspending. After abandonment that holds even while another Turn is
// alive, so nobody queues during exit.
bool ApiClient::TurnWait::await_ready() const noexcept
{
    if (m_client.m_turnTaken && !m_client.m_abandoned)
        return false;
    m_client.m_turnTaken = true;
    return true;
}

void ApiClient::TurnWait::await_suspend(std::coroutine_handle<> waiter)
{
    m_client.m_waitingForTurn.push_back(waiter);
}

// The result must be kept in a named variable: a discarded Turn ends with the co_await statement,
// before the exchange has begun.
ApiClient::Turn ApiClient::TurnWait::await_resume() noexcept
{
    return Turn(&m_client);
}

ApiClient::Turn::~Turn()
{
    if (m_client)
        m_client->endTurn();
}

void ApiClient::endTurn()
{
    if (m_waitingForTurn.empty())
    {
        m_turnTaken = false;
        return;
    }
    // Handed on as it is: the next waiter runs from the event loop.
    const std::coroutine_handle<> next = m_waitingForTurn.front();
    m_waitingForTurn.pop_front();
    // m_turnTaken stays true until the waiter runs, so a newcomer joins the queue instead of
    // slipping in ahead. Queuing the resume also keeps the next exchange from running inside the
    // previous Turn's destructor.
    QMetaObject::invokeMethod(&transport(), [next] { next.resume(); }, Qt::QueuedConnection);
}

void ApiClient::abandonAll()
{
    // Set before anything is resumed, so a coroutine that asks for another turn on its way out
    // does not wait again.
    m_abandoned = true;
    if (m_transport)
        m_transport->abandonAll();
    while (!m_waitingForTurn.empty())
    {
        // Taken out before resuming, since the resumed coroutine may end its turn and change the
        // queue.
        const std::coroutine_handle<> next = m_waitingForTurn.front();
        m_waitingForTurn.pop_front();
        next.resume();
    }
}

bool ApiClient::abandoned() const
{
    return m_abandoned;
}
