#pragma once

#include <QDateTime>
#include <QList>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "support/loopback_udp.h"

// The far side's media on a thread of its own, so it goes on while the test's
// thread is blocked: every RTP packet that arrives is sent back to where it
// came from under another source id, and its arrival time is kept.
class RtpEchoPeer
{
public:
    explicit RtpEchoPeer(int port)
    {
        m_fd = bindLoopbackUdp(port);
        m_thread = std::thread([this] { run(); });
    }
    ~RtpEchoPeer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    Q_DISABLE_COPY_MOVE(RtpEchoPeer)

    // Wall-clock milliseconds of each packet that arrived.
    QList<qint64> arrivals() const
    {
        std::lock_guard lock(m_mutex);
        return m_arrivals;
    }

private:
    void run()
    {
        unsigned char packet[2048];
        while (!m_stop)
        {
            pollfd wanted{m_fd, POLLIN, 0};
            if (::poll(&wanted, 1, 20) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t size = ::recvfrom(m_fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr *>(&from), &length);
            if (size < 12)
                continue;
            {
                std::lock_guard lock(m_mutex);
                m_arrivals << QDateTime::currentMSecsSinceEpoch();
            }
            packet[8] ^= 0x5a; // a source of its own
            ::sendto(m_fd, packet, size_t(size), 0, reinterpret_cast<sockaddr *>(&from), length);
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QList<qint64> m_arrivals;
    std::thread m_thread;
};
