/*
 * Places a call over a bare UDP socket and collects the replies, with no SIP stack in between.
 * invite() keeps the target port, the request URI and the headers that a later ACK shares;
 * answers() drains the socket, records the status codes and sends the ACKs from those kept pieces;
 * finalAnswer() runs answers() and picks the result. So invite() has to come first, and a test
 * polls afterwards, since nothing here waits for a reply.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/loopback_udp.h"

// A caller that writes its INVITE byte by byte, for what no well-behaved peer
// would send (any bytes in the From display name), over UDP on 127.0.0.1.
class RawSipCaller
{
public:
    RawSipCaller()
    {
        m_fd = bindLoopbackUdp(0);
        m_port = boundPort(m_fd);
    }
    ~RawSipCaller() { ::close(m_fd); }
    Q_DISABLE_COPY_MOVE(RawSipCaller)

    // One INVITE to 127.0.0.1:port from "<display>" <sip:2001@here>.
    void invite(int port, const QByteArray &display, const QByteArray &callId)
    {
        m_target = port;
        const QByteArray here = "127.0.0.1:" + QByteArray::number(m_port);
        const QByteArray sdp = "v=0\r\no=raw 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                               "m=audio " + QByteArray::number(m_port + 2) + " RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n"
                               "a=rtpmap:101 telephone-event/8000\r\na=sendrecv\r\n";
        // Kept as a member because the ACK to a refusal must repeat the INVITE's Via branch, From
        // tag and Call-ID. To and CSeq stay out, as they differ between the two.
        m_head = "Via: SIP/2.0/UDP " + here + ";branch=z9hG4bK-" + callId + ";rport\r\n"
                 "From: \"" + display + "\" <sip:2001@" + here + ">;tag=raw" + callId + "\r\n"
                 "Call-ID: " + callId + "@127.0.0.1\r\n";
        m_requestUri = "sip:1001@127.0.0.1:" + QByteArray::number(port);
        send("INVITE " + m_requestUri + " SIP/2.0\r\n" + m_head + "To: <" + m_requestUri + ">\r\n"
             "CSeq: 1 INVITE\r\nContact: <sip:2001@" + here + ">\r\nMax-Forwards: 70\r\n"
             "Content-Type: application/sdp\r\nContent-Length: " + QByteArray::number(sdp.size()) + "\r\n\r\n" + sdp);
    }

    // The status codes of the answers that arrived so far; a final answer
    // (300 and above) is acknowledged.
    QList<int> answers()
    {
        char buffer[65536];
        for (;;)
        {
            pollfd wanted{m_fd, POLLIN, 0};
            if (::poll(&wanted, 1, 0) <= 0)
                break;
            const ssize_t size = ::recv(m_fd, buffer, sizeof buffer, 0);
            // "SIP/2.0 " takes 8 bytes, the code 3 and the space after it 1, so anything under 12
            // cannot hold a status line.
            if (size < 12)
                continue;
            const QByteArray message(buffer, int(size));
            if (!message.startsWith("SIP/2.0 "))
                continue;
            const int code = message.mid(8, 3).toInt();
            m_answers << code;
            if (code >= 300)
            {
                // To is taken from the answer, because the far side puts its tag there; the + 2
                // steps over the line break the search matched.
                const int toAt = message.indexOf("\r\nTo:");
                const QByteArray to = message.mid(toAt + 2, message.indexOf("\r\n", toAt + 2) - toAt - 2);
                send("ACK " + m_requestUri + " SIP/2.0\r\n" + m_head + to + "\r\nCSeq: 1 ACK\r\nMax-Forwards: 70\r\n"
                     "Content-Length: 0\r\n\r\n");
            }
        }
        return m_answers;
    }

    // Gives 0 while only provisional codes have come: 100, 180 yields 0, and 100, 180, 486 yields
    // 486. Codes stay in m_answers, also across a second invite().
    int finalAnswer()
    {
        for (int code : answers())
        {
            if (code >= 200)
                return code;
        }
        return 0;
    }

private:
    void send(const QByteArray &message)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(quint16(m_target));
        ::sendto(m_fd, message.constData(), size_t(message.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }

    int m_fd = -1;
    int m_port = 0;
    int m_target = 0;
    QByteArray m_head;
    QByteArray m_requestUri;
    QList<int> m_answers;
};
