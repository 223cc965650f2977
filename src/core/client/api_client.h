#pragma once

#include <QString>
#include <coroutine>
#include <deque>
#include <memory>
#include <qcoro/qcorotask.h>

#include "core/client/api_kind.h"
#include "core/client/api_session.h"
#include "core/client/api_transport.h"

class DiagnosticLog;
class ServiceValues;
struct Settings;

// What one request to the service API gave.
struct ApiResponse
{
    enum class Kind
    {
        Answered,        // an HTTP answer, whatever its status: body holds it
        TransportFailed, // below HTTP: LastErrorCode is "4444" and the kind's line is logged
        Abandoned,       // the program is ending
    };
    Kind kind = Kind::TransportFailed;
    QString body;

    bool answered() const { return kind == Kind::Answered; }
    bool abandoned() const { return kind == Kind::Abandoned; }
};

// The program's one client of the service API: the transport, what every
// request carries (identity, time-outs, the extra authority) and the log.
// Requests never block the thread; their callers co_await them.
class ApiClient final
{
public:
    // userAgent: the identity's, read at each request.
    ApiClient(const Settings &settings, const QString &userAgent, const ServiceValues &service, DiagnosticLog &log);
    ~ApiClient();
    Q_DISABLE_COPY_MOVE(ApiClient)

    // One GET, logged as the kind's block: the request line, then the answer
    // or the transport failure line and the dashes. The caller sets
    // LastErrorCode from the result.
    QCoro::Task<ApiResponse> ApiRequest(QString url, ApiKind kind);

    // One authenticated exchange at a time, in the order asked: a digest's
    // nonce count and a renewed session are never raced by another request.
    class Turn;
    class TurnWait
    {
    public:
        explicit TurnWait(ApiClient &client)
            : m_client(client)
        {
        }
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiter);
        Turn await_resume() noexcept;

    private:
        ApiClient &m_client;
    };
    class Turn
    {
    public:
        explicit Turn(ApiClient *client)
            : m_client(client)
        {
        }
        Turn(Turn &&other) noexcept
            : m_client(std::exchange(other.m_client, nullptr))
        {
        }
        Turn &operator=(Turn &&) = delete;
        ~Turn();

    private:
        ApiClient *m_client;
    };
    TurnWait nextTurn() { return TurnWait(*this); }

    // Exit: every request under way or waiting ends as abandoned now, and
    // every later one at once.
    void abandonAll();
    bool abandoned() const;

    ApiTransport &transport();

    // The digest session with the service, one for the run.
    ApiSession session;

private:
    void endTurn();

    const Settings &m_settings;
    const QString &m_userAgent;
    const ServiceValues &m_service;
    DiagnosticLog &m_log;
    std::unique_ptr<ApiTransport> m_transport;
    bool m_turnTaken = false;
    std::deque<std::coroutine_handle<>> m_waitingForTurn;
    bool m_abandoned = false;
};

// The fixed parts of the time-out.
inline constexpr long resolveTimeoutMs = 1000;
inline constexpr long sendTimeoutMs = 1000;
