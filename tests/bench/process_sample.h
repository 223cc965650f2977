#pragma once

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <ctime>
#include <unistd.h>

// What a process has cost so far, read from /proc, the same way for the
// program and for every peer the benchmarks set beside it.
inline QString readProcText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

struct ProcessSample
{
    double cpuSeconds = 0;
    double runNs = 0; // time on a CPU of the live threads, exact where cpuSeconds counts ticks
    long wakeUps = 0;
    long residentKb = 0;
    long anonymousPssKb = 0;
    double takenSeconds = 0; // monotonic clock
};

// CPU from /proc/PID/stat (exited threads
// included), wake-ups as the voluntary context switches of all threads.
inline ProcessSample sampleProcess(qint64 pid)
{
    ProcessSample s;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    s.takenSeconds = double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    const QString root = QStringLiteral("/proc/%1").arg(pid);
    const QString stat = readProcText(root + QStringLiteral("/stat"));
    const QStringList fields = stat.mid(stat.lastIndexOf(u')') + 2).split(u' ');
    if (fields.size() > 13)
        s.cpuSeconds = (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
    static const QRegularExpression voluntary(QStringLiteral("\\nvoluntary_ctxt_switches:\\s+(\\d+)"));
    for (const QString &task : QDir(root + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    {
        const QString taskRoot = root + QStringLiteral("/task/") + task;
        s.wakeUps += voluntary.match(readProcText(taskRoot + QStringLiteral("/status"))).captured(1).toLong();
        s.runNs += readProcText(taskRoot + QStringLiteral("/schedstat")).section(u' ', 0, 0).toDouble();
    }
    static const QRegularExpression resident(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    s.residentKb = resident.match(readProcText(root + QStringLiteral("/status"))).captured(1).toLong();
    static const QRegularExpression anonymous(QStringLiteral("Pss_Anon:\\s+(\\d+) kB"));
    s.anonymousPssKb = anonymous.match(readProcText(root + QStringLiteral("/smaps_rollup"))).captured(1).toLong();
    return s;
}
