#pragma once

#include <QFile>
#include <QRegularExpression>

// This process's resident memory in KiB (VmRSS), 0 when unknown.
inline long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    static const QRegularExpression resident(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    return resident.match(QString::fromLatin1(status.readAll())).captured(1).toLong();
}

// True in the AddressSanitizer build, whose quarantine keeps freed memory
// resident: a memory bound means nothing there.
constexpr bool addressSanitized()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}
