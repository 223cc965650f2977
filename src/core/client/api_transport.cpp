/*
 * Runs HTTP GETs through curl's multi-socket interface on the Qt event loop, without a thread of
 * its own. get() hands curl a Transfer and returns a Reply to await; curl then asks through
 * onSocket() and onTimer() for notifiers and time-outs, whose signals drive
 * curl_multi_socket_action(). After each such step collectFinished() takes the ended transfers,
 * and finish() resumes their waiters from the event loop. abandonAll() instead ends what is under
 * way and resumes its waiters directly, and later requests are answered as abandoned.
 */
#include "core/client/api_transport.h"

#include <QSocketNotifier>
#include <QUrl>
#include <curl/curl.h>

#include "core/client/transport_rule.h"

// Shared by m_transfers, the Reply and a queued resume, so it lives until the last of them lets
// go. curl holds plain pointers to it and to its header list while the transfer is under way,
// which the entry in m_transfers covers.
struct ApiTransport::Transfer
{
    CURL *easy = nullptr;
    curl_slist *headers = nullptr;
    QByteArray url;
    QByteArray userAgentHeader;
    QByteArray caFile;
    QByteArray body;
    bool tooLarge = false;
    bool finished = false;
    HttpOutcome outcome;
    std::coroutine_handle<> waiter;

    ~Transfer()
    {
        release();
        if (headers)
            curl_slist_free_all(headers);
    }

    // Once out of the multi handle: no easy handle outlives the share it uses.
    void release()
    {
        if (easy)
            curl_easy_cleanup(std::exchange(easy, nullptr));
    }
};

// The two notifiers curl asked for on one socket.
struct ApiTransport::Socket
{
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
};

bool ApiTransport::Reply::await_ready() const noexcept
{
    // Requests that get() settled at once, such as a refused address, go on without suspending.
    return m_transfer->finished;
}

void ApiTransport::Reply::await_suspend(std::coroutine_handle<> waiter) noexcept
{
    m_transfer->waiter = waiter;
}

HttpOutcome ApiTransport::Reply::await_resume()
{
    return std::move(m_transfer->outcome);
}

namespace
{
    size_t collectBody(char *data, size_t size, size_t count, void *userData)
    {
        auto *transfer = static_cast<ApiTransport::Transfer *>(userData);
        const size_t bytes = size * count;
        // Tested before the append, so body never grows past maxAnswerBytes, even when the server
        // announces no length.
        if (transfer->body.size() + qint64(bytes) > maxAnswerBytes)
        {
            transfer->tooLarge = true;
            return 0; // makes curl stop with a write error
        }
        transfer->body.append(data, qsizetype(bytes));
        return bytes;
    }

    HttpOutcome failure(long number, const QString &description)
    {
        HttpOutcome outcome;
        outcome.kind = HttpOutcome::Kind::Failed;
        outcome.number = number;
        outcome.description = description;
        return outcome;
    }

    // A socket notifier is never deleted inside its own signal: later, or
    // with the transport if no event loop runs again.
    void retire(std::unique_ptr<QSocketNotifier> &notifier, QObject *owner)
    {
        if (!notifier)
            return;
        // Disabled at once, because curl may close the descriptor before the deferred deletion
        // runs.
        notifier->setEnabled(false);
        QSocketNotifier *retired = notifier.release();
        retired->setParent(owner);
        retired->deleteLater();
    }
}

ApiTransport::ApiTransport(QObject *parent)
    : QObject(parent)
{
    m_multi = curl_multi_init();
    // One thread uses it: no lock functions.
    m_share = curl_share_init();
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &ApiTransport::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &ApiTransport::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        int running = 0;
        curl_multi_socket_action(m_multi, CURL_SOCKET_TIMEOUT, 0, &running);
        collectFinished();
    });
}

ApiTransport::~ApiTransport()
{
    // Whoever still waits is told, while the multi handle still exists.
    abandonAll();
    // Emptied before curl_multi_cleanup(): a removal that curl still reports through onSocket()
    // then finds a null entry and just drops it.
    for (Socket *socket : std::as_const(m_sockets))
        delete socket;
    m_sockets.clear();
    curl_multi_cleanup(m_multi);
    curl_share_cleanup(m_share);
}

ApiTransport::Reply ApiTransport::get(const HttpGet &request)
{
    auto transfer = std::make_shared<Transfer>();
    if (m_abandoned)
    {
        transfer->finished = true;
        transfer->outcome.kind = HttpOutcome::Kind::Abandoned;
        return Reply(transfer);
    }
    if (const auto reason = refusedTransport(QUrl(request.url)))
    {
        transfer->finished = true;
        transfer->outcome = failure(long(CURLE_UNSUPPORTED_PROTOCOL), *reason);
        return Reply(transfer);
    }
    transfer->easy = curl_easy_init();
    if (!transfer->easy)
    {
        transfer->finished = true;
        transfer->outcome = failure(long(CURLE_FAILED_INIT), QStringLiteral("The HTTP client could not be created"));
        return Reply(transfer);
    }

    transfer->url = request.url.toUtf8();
    // The User-Agent is the one header the program sets; curl's Accept goes.
    transfer->userAgentHeader = QByteArrayLiteral("User-Agent: ") + request.userAgent.toUtf8();
    transfer->headers = curl_slist_append(nullptr, transfer->userAgentHeader.constData());
    transfer->headers = curl_slist_append(transfer->headers, "Accept:");
    transfer->caFile = request.extraCaFile.toUtf8();

    CURL *h = transfer->easy;
    curl_easy_setopt(h, CURLOPT_URL, transfer->url.constData());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, transfer->headers);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is returned as the answer, and so is any other final HTTP status, since only
    // failures below HTTP count as failed.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!transfer->caFile.isEmpty())
    {
        // CURLOPT_CAINFO replaces curl's default bundle, so the system's directory is named beside
        // it to keep the usual authorities accepted.
        curl_easy_setopt(h, CURLOPT_CAINFO, transfer->caFile.constData());
        curl_easy_setopt(h, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, request.totalTimeoutMs);
    // Stops an answer whose announced length is too big before its body is read; collectBody()
    // covers the rest.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxAnswerBytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(h, CURLOPT_PRIVATE, transfer.get());
    curl_easy_setopt(h, CURLOPT_SHARE, m_share);

    // Adding makes curl ask for a time-out through onTimer(), and the transfer moves on when that
    // timer fires, so it cannot finish before it is in m_transfers. On failure the easy handle is
    // released here because the Reply may outlive the share.
    if (const CURLMcode added = curl_multi_add_handle(m_multi, h); added != CURLM_OK)
    {
        transfer->release();
        transfer->finished = true;
        transfer->outcome = failure(long(CURLE_FAILED_INIT), QString::fromUtf8(curl_multi_strerror(added)));
        return Reply(transfer);
    }
    m_transfers.push_back(transfer);
    return Reply(transfer);
}

void ApiTransport::abandonAll()
{
    m_abandoned = true;
    m_timer.stop();
    // Moved out first because a resumed waiter runs inside this loop and may call get() or
    // abandonAll() again; it then meets an empty list and the flag already set.
    const auto underWay = std::move(m_transfers);
    m_transfers.clear();
    for (const auto &transfer : underWay)
    {
        curl_multi_remove_handle(m_multi, transfer->easy);
        transfer->release();
        HttpOutcome outcome;
        outcome.kind = HttpOutcome::Kind::Abandoned;
        finish(transfer, std::move(outcome), true);
    }
}

int ApiTransport::onSocket(void *, int fd, int what, void *self, void *)
{
    auto *transport = static_cast<ApiTransport *>(self);
    Socket *&socket = transport->m_sockets[fd];
    if (what == CURL_POLL_REMOVE)
    {
        if (socket)
        {
            // This may run inside the signal of one of these notifiers, by way of socketReady(),
            // so they are handed to retire() before the Socket that owns them is deleted.
            retire(socket->read, transport);
            retire(socket->write, transport);
            delete socket;
        }
        transport->m_sockets.remove(fd);
        return 0;
    }
    if (!socket)
        socket = new Socket;
    // Brings one direction in line with curl's wish: going from CURL_POLL_INOUT to CURL_POLL_OUT
    // retires the read notifier and leaves the existing write notifier alone.
    const auto want = [&](std::unique_ptr<QSocketNotifier> &notifier, QSocketNotifier::Type type, bool wanted,
                          int direction) {
        if (!wanted)
        {
            retire(notifier, transport);
            return;
        }
        if (notifier)
            return;
        notifier = std::make_unique<QSocketNotifier>(qintptr(fd), type);
        connect(notifier.get(), &QSocketNotifier::activated, transport,
                [transport, fd, direction] { transport->socketReady(fd, direction); });
    };
    want(socket->read, QSocketNotifier::Read, what == CURL_POLL_IN || what == CURL_POLL_INOUT, CURL_CSELECT_IN);
    want(socket->write, QSocketNotifier::Write, what == CURL_POLL_OUT || what == CURL_POLL_INOUT, CURL_CSELECT_OUT);
    return 0;
}

// A negative time-out means no timer, and 0 fires on the next pass of the event loop. Longer waits
// are cut to 24 hours, 86400000 ms, which fits the int that QTimer takes.
int ApiTransport::onTimer(CURLM *, long timeoutMs, void *self)
{
    auto *transport = static_cast<ApiTransport *>(self);
    // curl must not be called back from here: the timer's slot does it.
    if (timeoutMs < 0)
        transport->m_timer.stop();
    else
        transport->m_timer.start(int(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

void ApiTransport::socketReady(int fd, int direction)
{
    int running = 0;
    curl_multi_socket_action(m_multi, curl_socket_t(fd), direction, &running);
    collectFinished();
}

void ApiTransport::collectFinished()
{
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(m_multi, &left))
    {
        if (message->msg != CURLMSG_DONE)
            continue;
        // The message is valid only until its handle is removed, so both values are copied out
        // first.
        CURL *easy = message->easy_handle;
        const CURLcode code = message->data.result;
        curl_multi_remove_handle(m_multi, easy);
        const auto found = std::find_if(m_transfers.begin(), m_transfers.end(),
                                        [easy](const auto &transfer) { return transfer->easy == easy; });
        if (found == m_transfers.end())
            continue;
        // This copy keeps the transfer alive once it is erased from m_transfers.
        const std::shared_ptr<Transfer> transfer = *found;
        m_transfers.erase(found);
        transfer->release();

        HttpOutcome outcome;
        // tooLarge is looked at first, since stopping in collectBody() makes curl report a write
        // error and not the size.
        if (transfer->tooLarge || code == CURLE_FILESIZE_EXCEEDED)
            outcome = failure(long(CURLE_FILESIZE_EXCEEDED), QStringLiteral("The answer is larger than 4 MiB"));
        else if (code != CURLE_OK)
            outcome = failure(long(code), QString::fromUtf8(curl_easy_strerror(code)));
        else
        {
            outcome.kind = HttpOutcome::Kind::Answered;
            outcome.body = std::move(transfer->body);
        }
        finish(transfer, std::move(outcome), false);
    }
}

void ApiTransport::finish(const std::shared_ptr<Transfer> &transfer, HttpOutcome outcome, bool resumeNow)
{
    transfer->outcome = std::move(outcome);
    transfer->finished = true;
    // Nobody awaits the Reply yet; await_ready() will find finished set and the outcome in place.
    if (!transfer->waiter)
        return;
    if (resumeNow)
    {
        // The handle is cleared before the resume, so the coroutine cannot be resumed a second
        // time through it.
        std::exchange(transfer->waiter, {}).resume();
        return;
    }
    // From the event loop, so that whatever the waiter does next (a notice, a
    // nested wait, a new request) never runs inside curl or this notifier.
    QMetaObject::invokeMethod(
        this,
        [transfer] {
            if (transfer->waiter)
                std::exchange(transfer->waiter, {}).resume();
        },
        Qt::QueuedConnection);
}
