#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <memory>

// Tells whether the SIP server's port is still there, from what the system
// answers a keep-alive sent on a socket connected to it: a closed port comes
// back as "connection refused" (ICMP), a lost route as "unreachable". Only a
// numeric "address:port" the program registered through is ever probed; the
// datagram is the "\r\n\r\n" keep-alive SIP servers ignore, and nothing a
// server might send back is read beyond its first bytes.
class ServerProbe final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerProbe)

public:
    enum class Answer
    {
        Refused,     // nothing listens on the port
        Unreachable, // no route to the host
        Open,        // no refusal within the wait (listening, or the refusal is filtered)
    };

    explicit ServerProbe(QObject *parent = nullptr);
    ~ServerProbe() override;

    // "a.b.c.d:port"; false (and no probe) for anything else.
    bool aim(const QString &entry);
    bool isAimed() const { return m_socket >= 0; }
    // Sends one keep-alive; the answer comes to the listener once, at the
    // refusal or after the wait. A probe under way is not started twice.
    void probe();
    void setListener(std::function<void(Answer)> listener) { m_listener = std::move(listener); }

    // The local address the system would send from to "a.b.c.d:port" now
    // (nothing is sent); empty without a route.
    static QString routeSource(const QString &entry);

    // How long a silent port is waited for: a refusal comes back within one
    // round trip, so the wait follows the refusals' own times (three of them),
    // between these bounds.
    static constexpr int shortestWaitMs = 50;
    static constexpr int longestWaitMs = 400;
    int waitMs() const { return m_wait.interval(); }

private:
    void close();
    void readError();
    void answer(Answer result);

    int m_socket = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_wait;
    QElapsedTimer m_sent;
    bool m_pending = false;
    std::function<void(Answer)> m_listener;
};
