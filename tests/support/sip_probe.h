#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QThread>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/loopback_udp.h"

// A request from here to there over transport with the usual headers; extra
// goes before the body.
inline QByteArray sipProbeRequest(const QByteArray &transport, const QByteArray &here, const QByteArray &there,
                                  const QByteArray &method, const QByteArray &callId, const QByteArray &extra,
                                  const QByteArray &body, const QByteArray &requestUri)
{
    const QByteArray uri = requestUri.isEmpty() ? "sip:1001@" + there : requestUri;
    return method + " " + uri + " SIP/2.0\r\nVia: SIP/2.0/" + transport + " " + here + ";branch=z9hG4bK-" + callId
           + ";rport\r\nFrom: <sip:probe@" + here + ">;tag=p" + callId + "\r\nTo: <sip:1001@" + there
           + ">\r\nCall-ID: " + callId + "@probe\r\nCSeq: 1 " + method + "\r\nMax-Forwards: 70\r\n" + extra
           + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A sender of any bytes to the engine's SIP port over UDP on 127.0.0.1, and a
// reader of what comes back: for datagrams no well-behaved peer would send.
class SipProbe
{
public:
    explicit SipProbe(int target, int localPort = 0)
        : m_target(target)
    {
        m_fd = bindLoopbackUdp(localPort);
        m_port = boundPort(m_fd);
    }
    ~SipProbe() { ::close(m_fd); }
    Q_DISABLE_COPY_MOVE(SipProbe)

    int port() const { return m_port; }
    QByteArray here() const { return "127.0.0.1:" + QByteArray::number(m_port); }
    QByteArray there() const { return "127.0.0.1:" + QByteArray::number(m_target); }

    // True when the whole datagram went (one over 65,507 bytes cannot).
    bool send(const QByteArray &datagram) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(quint16(m_target));
        return ::sendto(m_fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr *>(&to),
                        sizeof to)
               == datagram.size();
    }

    // A request from here with the usual headers; extra goes before the body.
    QByteArray request(const QByteArray &method, const QByteArray &callId, const QByteArray &extra = {},
                       const QByteArray &body = {}, const QByteArray &requestUri = {}) const
    {
        return sipProbeRequest("UDP", here(), there(), method, callId, extra, body, requestUri);
    }

    // The status code of the first answer that names callId within the
    // time, 0 when none came. Other datagrams are read and left.
    int answerTo(const QByteArray &callId, int timeoutMs, qint64 *elapsedMs = nullptr)
    {
        QElapsedTimer clock;
        clock.start();
        char buffer[65536];
        while (clock.elapsed() <= timeoutMs)
        {
            pollfd wanted{m_fd, POLLIN, 0};
            if (::poll(&wanted, 1, 10) <= 0)
                continue;
            const ssize_t size = ::recv(m_fd, buffer, sizeof buffer, 0);
            const QByteArray message(buffer, int(qMax<ssize_t>(size, 0)));
            if (message.startsWith("SIP/2.0 ") && message.contains("Call-ID: " + callId + "@probe"))
            {
                if (elapsedMs)
                    *elapsedMs = clock.elapsed();
                lastAnswer = message;
                return message.mid(8, 3).toInt();
            }
        }
        return 0;
    }

    // Sends OPTIONS until one is answered (UDP may drop one), 0 if none is.
    int options(const QByteArray &callId, int timeoutMs = 5000, qint64 *elapsedMs = nullptr)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs)
        {
            send(request("OPTIONS", callId));
            if (const int code = answerTo(callId, 500, elapsedMs))
            {
                if (elapsedMs)
                    *elapsedMs = clock.elapsed();
                return code;
            }
        }
        return 0;
    }

    QByteArray lastAnswer;

private:
    int m_fd = -1;
    int m_port = 0;
    int m_target = 0;
};

// A TCP connection from 127.0.0.1 to the engine's SIP port, for what no
// well-behaved peer would send over it.
class SipTcpConnection
{
public:
    explicit SipTcpConnection(int target)
        : m_target(target)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(quint16(target));
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0)
        {
            sockaddr_in local{};
            socklen_t length = sizeof local;
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&local), &length);
            m_port = ntohs(local.sin_port);
        }
    }
    ~SipTcpConnection() { ::close(m_fd); }
    Q_DISABLE_COPY_MOVE(SipTcpConnection)

    bool connected() const { return m_port != 0; }
    QByteArray here() const { return "127.0.0.1:" + QByteArray::number(m_port); }
    QByteArray there() const { return "127.0.0.1:" + QByteArray::number(m_target); }

    QByteArray request(const QByteArray &method, const QByteArray &callId, const QByteArray &extra = {},
                       const QByteArray &body = {}, const QByteArray &requestUri = {}) const
    {
        return sipProbeRequest("TCP", here(), there(), method, callId, extra, body, requestUri);
    }

    // True when all of it went (the engine may close the connection first).
    bool send(const QByteArray &bytes) const
    {
        return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }

    // What the engine did within the time: answered (the answer's status
    // code, the first answer that names callId), closed the connection
    // (closed), or neither (0).
    static constexpr int closed = -1;
    int answerTo(const QByteArray &callId, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        char buffer[65536];
        for (;;)
        {
            const int at = m_received.indexOf("Call-ID: " + callId + "@probe");
            const int start = at < 0 ? -1 : m_received.lastIndexOf("SIP/2.0 ", at);
            if (start >= 0)
            {
                const int code = m_received.mid(start + 8, 3).toInt();
                m_received.remove(0, at + 1);
                return code;
            }
            if (clock.elapsed() > timeoutMs)
                return 0;
            pollfd wanted{m_fd, POLLIN, 0};
            if (::poll(&wanted, 1, 10) <= 0)
                continue;
            const ssize_t size = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (size <= 0)
                return closed;
            m_received.append(buffer, int(size));
        }
    }

private:
    int m_fd = -1;
    int m_port = 0;
    int m_target = 0;
    QByteArray m_received;
};
