#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QThread>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/loopback_udp.h"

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
        const QByteArray uri = requestUri.isEmpty() ? "sip:1001@" + there() : requestUri;
        return method + " " + uri
               + " SIP/2.0\r\n"
                 "Via: SIP/2.0/UDP "
               + here() + ";branch=z9hG4bK-" + callId
               + ";rport\r\n"
                 "From: <sip:probe@"
               + here() + ">;tag=p" + callId
               + "\r\n"
                 "To: <sip:1001@"
               + there()
               + ">\r\n"
                 "Call-ID: "
               + callId
               + "@probe\r\n"
                 "CSeq: 1 "
               + method
               + "\r\n"
                 "Max-Forwards: 70\r\n"
               + extra + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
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
