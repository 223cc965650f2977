#pragma once

#include <QtGlobal>
#include <netinet/in.h>
#include <sys/socket.h>

// A UDP socket bound to 127.0.0.1:port (0: any free port); -1 on failure.
inline int bindLoopbackUdp(int port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return fd;
    return -1;
}

// The port a socket is bound to, 0 when unknown.
inline int boundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    return ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0 ? ntohs(address.sin_port) : 0;
}
