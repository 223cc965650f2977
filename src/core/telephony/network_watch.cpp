/*
 * Turns the kernel's routing notices into one delayed signal: the notifier calls readMessages,
 * which drains the socket and starts the settle timer, whose timeout emits changed(). The socket
 * and its notifier are opened and closed together by start() and stop().
 */
#include "core/telephony/network_watch.h"

#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

NetworkWatch::NetworkWatch(QObject *parent)
    : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, &NetworkWatch::changed);
}

NetworkWatch::~NetworkWatch()
{
    stop();
}

bool NetworkWatch::start()
{
    if (m_socket >= 0)
        return true;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // The groups joined at bind decide which notices arrive; without them the socket would stay
    // silent.
    local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE | RTMGRP_LINK;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
    {
        ::close(fd);
        return false;
    }
    m_socket = fd;
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readMessages(); });
    return true;
}

void NetworkWatch::stop()
{
    // The notifier goes before the descriptor is closed, so it never watches a closed or reused
    // number.
    m_notifier.reset();
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    // A change still settling is dropped, so changed() does not fire after a stop.
    m_settle.stop();
}

void NetworkWatch::readMessages()
{
    // Only the kernel speaks on this socket (the sender's port id is 0); the
    // messages are not parsed beyond their type.
    alignas(nlmsghdr) char buffer[8192];
    bool relevant = false;
    // Bounded so that a flood of notices cannot hold the event loop; what is left over wakes the
    // notifier again.
    for (int reads = 0; reads < 64; ++reads)
    {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(m_socket, buffer, sizeof buffer, MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            // ENOBUFS: the kernel dropped some; something changed all the same.
            if (errno == ENOBUFS)
                relevant = true;
            break;
        }
        if (from.nl_pid != 0)
            continue;
        int length = int(got);
        // One datagram can carry several messages, and NLMSG_NEXT lowers length as it steps along.
        for (auto *header = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length))
        {
            switch (header->nlmsg_type)
            {
            case RTM_NEWADDR:
            case RTM_DELADDR:
            case RTM_NEWROUTE:
            case RTM_DELROUTE:
            case RTM_NEWLINK:
            case RTM_DELLINK:
                relevant = true;
                break;
            default:
                break;
            }
        }
    }
    // Each relevant batch restarts the timer: changes at 0, 100 and 200 ms give one signal at
    // about 350 ms.
    if (relevant)
        m_settle.start();
}
