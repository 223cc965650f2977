/*
 * Works out where the downloaded installer lies and checks the folder, then the file, for kind,
 * owner and write permission. installerRefusal() runs the same helper on both and hands back the
 * first reason found, a phrase that the launcher puts into its message; an empty string means no
 * objection.
 */
#include "launcher/installer_check.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>

QString installerFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/KALIMBARA/upgrade");
}

QString installerPath()
{
    return installerFolder() + QStringLiteral("/_ZQUP__UG.exe");
}

namespace
{
    // Empty when the entry is this user's and nobody else may write to it.
    QString privateEntryRefusal(const QByteArray &path, bool wantDirectory)
    {
        struct stat entry = {};
        // lstat() does not follow a link at the path itself, so a symbolic link is judged as a
        // link and fails the kind test below.
        if (lstat(path.constData(), &entry) != 0)
            return wantDirectory ? QStringLiteral("its folder is missing") : QStringLiteral("the installer is missing");
        const bool kindRight = wantDirectory ? S_ISDIR(entry.st_mode) : S_ISREG(entry.st_mode);
        if (!kindRight)
            return wantDirectory ? QStringLiteral("its folder is not a plain folder")
                                 : QStringLiteral("the installer is not a plain file");
        if (entry.st_uid != geteuid())
            return wantDirectory ? QStringLiteral("its folder belongs to another user")
                                 : QStringLiteral("the installer belongs to another user");
        // Mode 0775 has S_IWGRP set and is refused; 0755 passes.
        if ((entry.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return wantDirectory ? QStringLiteral("others may write to its folder")
                                 : QStringLiteral("others may write to the installer");
        return {};
    }
}

QString installerRefusal(const QString &path)
{
    const QFileInfo file(path);
    const QString folderRefusal = privateEntryRefusal(QFile::encodeName(file.absolutePath()), true);
    if (!folderRefusal.isEmpty())
        return folderRefusal;
    return privateEntryRefusal(QFile::encodeName(file.absoluteFilePath()), false);
}
