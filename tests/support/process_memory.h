#pragma once

#include <QFile>
#include <QRegularExpression>
#include <malloc.h>

// This process's resident memory in KiB (VmRSS), 0 when unknown.
inline long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    static const QRegularExpression resident(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    return resident.match(QString::fromLatin1(status.readAll())).captured(1).toLong();
}

// What the heap holds now in KiB, freed memory not counted (unlike
// resident memory, which the allocator keeps after a peak).
inline long heapInUseKiB()
{
    const struct mallinfo2 info = mallinfo2();
    return long((info.uordblks + info.hblkhd) / 1024);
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
