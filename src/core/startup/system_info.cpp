#include "core/startup/system_info.h"

#include <QDir>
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

void KillProcessByName(const QString &executablePath)
{
    if (executablePath.isEmpty())
        return;
    const QString target = QFileInfo(executablePath).canonicalFilePath();
    if (target.isEmpty())
        return;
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
        ::kill(pid, SIGTERM);
    }
}
