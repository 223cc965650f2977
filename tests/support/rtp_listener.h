#pragma once

#include <QRegularExpression>
#include <QList>
#include <QSet>
#include <QString>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/loopback_udp.h"

// Catches the RTP a call sends to the far side's announced port.
class RtpListener
{
public:
    explicit RtpListener(int port)
    {
        m_fd = bindLoopbackUdp(port);
        ::fcntl(m_fd, F_SETFL, O_NONBLOCK);
    }
    ~RtpListener() { ::close(m_fd); }

    // The payload type an SDP gives telephone-event, 101 when it names none.
    static int eventPayloadTypeIn(const QString &sdp)
    {
        static const QRegularExpression eventType(QStringLiteral("a=rtpmap:(\\d+) telephone-event/8000"));
        const QRegularExpressionMatch match = eventType.match(sdp);
        return match.hasMatch() ? match.captured(1).toInt() : 101;
    }

    // Reads what arrived; remembers the RFC 4733 events (the telephone-event
    // payload type of the offer).
    void poll()
    {
        unsigned char packet[2048];
        for (;;)
        {
            const ssize_t size = ::recv(m_fd, packet, sizeof packet, 0);
            if (size <= 0)
                return;
            ++packets;
            if (size >= 16 && (packet[1] & 0x7f) == eventPayloadType)
            {
                events.insert(packet[12]);
                // Every packet of one event carries that event's timestamp.
                const quint32 timestamp = quint32(packet[4]) << 24 | quint32(packet[5]) << 16
                                          | quint32(packet[6]) << 8 | quint32(packet[7]);
                if (eventSequence.isEmpty() || timestamp != m_lastEventTimestamp)
                    eventSequence << packet[12];
                m_lastEventTimestamp = timestamp;
            }
        }
    }

    int eventPayloadType = 101;
    int packets = 0;
    QSet<int> events;
    QList<int> eventSequence; // one entry per event, in the order they began

private:
    int m_fd = -1;
    quint32 m_lastEventTimestamp = 0;
};
