#include "core/foundation/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace
{
    QString underBrand(QStandardPaths::StandardLocation location)
    {
        return QStandardPaths::writableLocation(location) + u'/' + QString::fromLatin1(Paths::folderName);
    }
}

QString Paths::settingsFile()
{
    return underBrand(QStandardPaths::GenericConfigLocation) + QStringLiteral("/settings.ini");
}

QString Paths::dataFolder()
{
    return underBrand(QStandardPaths::GenericDataLocation);
}

QString Paths::upgradeFolder()
{
    return underBrand(QStandardPaths::GenericCacheLocation) + QStringLiteral("/upgrade");
}

bool Paths::ensureWritableFolder(const QString &path)
{
    if (!makePrivateFolder(path))
        return false;
    QTemporaryFile probe(path + QStringLiteral("/.write-probe-XXXXXX"));
    return probe.open();
}

bool Paths::makePrivateFolder(const QString &path)
{
    // A folder that is already there (or a link to one) keeps its mode: only
    // what the program creates is made private.
    if (QFileInfo::exists(path))
        return QFileInfo(path).isDir();
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
