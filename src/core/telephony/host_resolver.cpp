/*
 * Turns a "host:port" entry into "address:port" through the system resolver, which blocks the
 * calling thread until it answers.
 */
#include "core/telephony/host_resolver.h"

#include <QStringList>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

QString GetIPFromHostName(const QString &sHostName)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (sHostName.isEmpty() || getaddrinfo(sHostName.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    // The cast holds because the hints ask for AF_INET only; the text must be copied out before
    // freeaddrinfo releases the address.
    const auto *address = reinterpret_cast<const sockaddr_in *>(found->ai_addr);
    inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    freeaddrinfo(found);
    return QString::fromLatin1(text);
}

std::optional<QString> ResolveServerAddress(const QString &entry)
{
    const QStringList parts = entry.split(u':');
    if (parts.size() < 2)
        return std::nullopt;
    return GetIPFromHostName(parts[0]) + u':' + parts[1];
}
