#include "core/startup/system_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <csignal>
#include <sys/utsname.h>
#include <unistd.h>

QString OsVersionString()
{
    utsname name{};
    int numbers[3] = {0, 0, 0};
    if (uname(&name) == 0)
    {
        // "6.1.0-18-amd64": the leading numbers only.
        static const QRegularExpression leading(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
        const QRegularExpressionMatch match = leading.match(QString::fromLatin1(name.release));
        for (int i = 0; i < 3; ++i)
            numbers[i] = match.captured(i + 1).toInt();
    }
    return QStringLiteral("%1.%2.%3.%4").arg(linuxPlatformId).arg(numbers[0]).arg(numbers[1]).arg(numbers[2]);
}

namespace
{
    // How long ago the process started, from its start tick in /proc/PID/stat
    // and the time since boot; -1 when either cannot be read.
    qint64 processAgeMs(const QString &pid)
    {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        QFile uptime(QStringLiteral("/proc/uptime"));
        if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
            return -1;
        // The command name may hold blanks and parentheses: count fields after its last ')'.
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0)
            return -1;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // Field 22 (starttime) is the 20th after the name.
        constexpr int startField = 22 - 3;
        if (fields.size() <= startField)
            return -1;
        bool ok = false;
        const double startTicks = fields.at(startField).toDouble(&ok);
        const double sinceBoot = uptime.readAll().split(' ').value(0).toDouble();
        const long ticks = sysconf(_SC_CLK_TCK);
        if (!ok || ticks <= 0 || sinceBoot <= 0)
            return -1;
        return static_cast<qint64>((sinceBoot - startTicks / ticks) * 1000);
    }
}

bool KillProcessByName(const QString &executablePath, qint64 spareYoungerThanMs)
{
    if (executablePath.isEmpty())
        return false;
    const QString target = QFileInfo(executablePath).canonicalFilePath();
    if (target.isEmpty())
        return false;
    bool spared = false;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : processes)
    {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid || pid == getpid())
            continue;
        // Only our own processes let us read where their executable is.
        const QFileInfo exe(QStringLiteral("/proc/") + entry + QStringLiteral("/exe"));
        if (exe.ownerId() != getuid() || exe.symLinkTarget() != target)
            continue;
        if (spareYoungerThanMs > 0)
        {
            const qint64 age = processAgeMs(entry);
            if (age >= 0 && age < spareYoungerThanMs)
            {
                spared = true;
                continue;
            }
        }
        ::kill(pid, SIGTERM);
    }
    return spared;
}
