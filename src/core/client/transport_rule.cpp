/*
 * Judges a URL by its scheme and the written host alone, without looking the name up.
 */
#include "core/client/transport_rule.h"

#include <QRegularExpression>

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QUrl gives an IPv6 host without its brackets.
    if (host == u"::1")
        return true;
    // 127.0.0.0/8, written out as four decimal parts.
    static const QRegularExpression loopbackV4(QStringLiteral("^127(\\.(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)){3}$"));
    return loopbackV4.match(host).hasMatch();
}

std::optional<QString> refusedTransport(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return std::nullopt;
    if (scheme == u"http" && isLoopbackHost(url.host()))
        return std::nullopt;
    return QStringLiteral("Only https is allowed for a remote server");
}
