/*
 * aim() opens a connected UDP socket, and probe() sends on it and opens a wait. The result comes
 * from a failed send, from readError or from the timer running out, and all three go through
 * answer(), where m_pending lets only the first one reach the listener. routeSource stands apart
 * and uses a short-lived socket of its own.
 */
#include "core/telephony/server_probe.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    ServerProbe::Answer answerFor(int error)
    {
        return error == ECONNREFUSED ? ServerProbe::Answer::Refused : ServerProbe::Answer::Unreachable;
    }

    // Errors that speak of the server or the way to it. In readError any other error leaves the
    // probe waiting.
    bool isRefusal(int error)
    {
        return error == ECONNREFUSED || error == ENETUNREACH || error == EHOSTUNREACH || error == ENETDOWN
               || error == EHOSTDOWN;
    }
}

namespace
{
    bool addressOf(const QString &entry, sockaddr_in &address)
    {
        const QString host = entry.section(u':', 0, 0);
        bool portOk = false;
        const int port = entry.section(u':', 1, 1).toInt(&portOk);
        address = sockaddr_in{};
        address.sin_family = AF_INET;
        // Exactly one colon, a port from 1 to 65535 and a dotted IPv4 address are required. A host
        // name fails in inet_pton, so no lookup takes place here.
        if (entry.count(u':') != 1 || !portOk || port <= 0 || port > 65535
            || inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr) != 1)
            return false;
        address.sin_port = htons(quint16(port));
        return true;
    }
}

QString ServerProbe::routeSource(const QString &entry)
{
    sockaddr_in address{};
    if (!addressOf(entry, address))
        return {};
    // Connecting a UDP socket sends nothing, but it makes the system choose a route and a local
    // address, which getsockname then reads.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    QString source;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0)
    {
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
            source = QString::fromLatin1(text);
    }
    ::close(fd);
    return source;
}

ServerProbe::ServerProbe(QObject *parent)
    : QObject(parent)
{
    m_wait.setSingleShot(true);
    m_wait.setInterval(longestWaitMs);
    // Silence counts as Open, since a listening server may simply ignore the keep-alive.
    connect(&m_wait, &QTimer::timeout, this, [this] { answer(Answer::Open); });
}

ServerProbe::~ServerProbe()
{
    close();
}

void ServerProbe::close()
{
    // The notifier is removed before its descriptor is closed. A probe under way is forgotten
    // without an answer to the listener.
    m_notifier.reset();
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    m_pending = false;
    m_wait.stop();
}

bool ServerProbe::aim(const QString &entry)
{
    // The old aim is given up even when the new entry turns out to be unusable.
    close();
    sockaddr_in address{};
    if (!addressOf(entry, address))
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Connected, so that the system hands this socket the ICMP answers.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 && !isRefusal(errno))
    {
        ::close(fd);
        return false;
    }
    // The socket is kept when connect failed for want of a route; the next probe() then reports
    // the loss, and aim() still succeeds.
    m_socket = fd;
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readError(); });
    return true;
}

void ServerProbe::probe()
{
    if (m_socket < 0 || m_pending)
        return;
    // Set before the send, because answer() discards any result while no probe is pending.
    m_pending = true;
    m_sent.start();
    static const char keepAlive[] = "\r\n\r\n";
    if (::send(m_socket, keepAlive, sizeof keepAlive - 1, MSG_NOSIGNAL) < 0)
    {
        const int error = errno;
        // A refusal of an earlier datagram is reported at the next send.
        if (isRefusal(error))
        {
            // Send again: the refusal reported may be an old one.
            if (::send(m_socket, keepAlive, sizeof keepAlive - 1, MSG_NOSIGNAL) < 0 && isRefusal(errno))
                return answer(answerFor(errno));
        }
        else
        {
            return answer(Answer::Unreachable);
        }
    }
    m_wait.start();
}

void ServerProbe::readError()
{
    // An error waiting, or a datagram from the server: either way the first
    // bytes only, never parsed.
    char bytes[64];
    // Bounded: a server that floods the probe cannot hold the window thread.
    for (int reads = 0; reads < 16; ++reads)
    {
        const ssize_t got = ::recv(m_socket, bytes, sizeof bytes, MSG_DONTWAIT);
        if (got >= 0)
        {
            // Any datagram, even an empty one, shows that the server is there. Without a pending
            // probe it is just drained.
            if (m_pending)
                answer(Answer::Open);
            continue;
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        if (isRefusal(error) && m_pending)
        {
            const qint64 roundTrip = m_sent.elapsed();
            // A refusal after 10 ms gives 30 and is raised to 50, one after 60 ms gives 180, and
            // one after 200 ms gives 600 and is cut to 400. The new wait applies from the next
            // probe, as answer() stops the timer right away.
            m_wait.setInterval(int(std::clamp<qint64>(roundTrip * 3, shortestWaitMs, longestWaitMs)));
            answer(answerFor(error));
        }
        return;
    }
}

void ServerProbe::answer(Answer result)
{
    if (!m_pending)
        return;
    // Cleared before the listener runs, so the listener may start the next probe itself.
    m_pending = false;
    m_wait.stop();
    if (m_listener)
        m_listener(result);
}
