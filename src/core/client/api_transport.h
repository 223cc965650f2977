#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <coroutine>
#include <memory>
#include <vector>

using CURLM = void;
using CURLSH = void;

// What one GET needs below HTTP: nothing of the program's records.
struct HttpGet
{
    QString url;
    QString userAgent;
    QString extraCaFile; // an authority beside the system's own, or empty
    long connectTimeoutMs = 0;
    long totalTimeoutMs = 0;
};

// How one GET ended.
struct HttpOutcome
{
    enum class Kind
    {
        Answered,  // an HTTP answer of any status: body holds it
        Failed,    // below HTTP: number and description say why
        Abandoned, // the program is ending: nothing more may be done with it
    };
    Kind kind = Kind::Failed;
    QByteArray body;
    long number = 0; // curl's error number
    QString description;
};

// Answers larger than this are a transport failure.
inline constexpr qint64 maxAnswerBytes = 4 * 1024 * 1024;

// Every operator request of the program, on the thread's event loop (curl's
// multi interface fed by socket notifiers and one timer): the caller awaits
// the answer, the thread never does. curl keeps the failure numbers and
// texts the log has always carried. Lives on the window thread.
//
// A connection the server keeps open serves the next request (the multi
// handle's cache), and a new connection to a server seen before resumes its
// TLS session (the share), so the requests after each call cost no
// handshake or a short one.
class ApiTransport final : public QObject
{
    Q_OBJECT
public:
    explicit ApiTransport(QObject *parent = nullptr);
    ~ApiTransport() override;
    Q_DISABLE_COPY_MOVE(ApiTransport)

    struct Transfer;
    class Reply
    {
    public:
        explicit Reply(std::shared_ptr<Transfer> transfer)
            : m_transfer(std::move(transfer))
        {
        }
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiter) noexcept;
        HttpOutcome await_resume();

    private:
        std::shared_ptr<Transfer> m_transfer;
    };

    // Starts the GET at once; co_await the reply for its outcome. The waiting
    // coroutine is resumed from the event loop, never inside curl or a notifier.
    Reply get(const HttpGet &request);

    // Ends every transfer under way as Abandoned, resuming their waiters now,
    // and every later one at once: the program is ending.
    void abandonAll();
    bool abandoned() const { return m_abandoned; }

    int transfersUnderWay() const { return int(m_transfers.size()); }

private:
    struct Socket;
    static int onSocket(void *easy, int fd, int what, void *self, void *socketData);
    static int onTimer(CURLM *multi, long timeoutMs, void *self);
    void socketReady(int fd, int direction);
    void collectFinished();
    void finish(const std::shared_ptr<Transfer> &transfer, HttpOutcome outcome, bool resumeNow);

    CURLM *m_multi = nullptr;
    CURLSH *m_share = nullptr;
    QTimer m_timer;
    QHash<int, Socket *> m_sockets;
    std::vector<std::shared_ptr<Transfer>> m_transfers;
    bool m_abandoned = false;
};
