#pragma once

#include <QString>
#include <optional>

// The first IPv4 address of a host name, dotted; "" when it has none.
QString GetIPFromHostName(const QString &sHostName);

// "host:port" with the host replaced by its address; a host that does not
// resolve gives ":port". std::nullopt for an entry without ":".
std::optional<QString> ResolveServerAddress(const QString &entry);
