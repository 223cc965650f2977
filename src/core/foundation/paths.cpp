/*
 * Builds the per-user paths from the platform's standard locations, looks up the program's own
 * files and creates private folders. The path getters only compose text; a folder comes into being
 * through makePrivateFolder, which ensureWritableFolder calls before it tests writing.
 */
#include "core/foundation/paths.h"

#include <QCoreApplication>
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

QString Paths::programDataPath(const QString &name)
{
    // The first candidate that exists wins, so the order is the priority. The two places relative
    // to the program need an application object, as applicationDirPath depends on it.
    QStringList candidates;
    if (QCoreApplication::instance())
    {
        const QString programFolder = QCoreApplication::applicationDirPath();
        candidates << programFolder + u'/' + name
                   << QDir::cleanPath(programFolder + QStringLiteral("/" KALIMBARA_DATADIR_FROM_PROGRAM "/") + name);
    }
    candidates << QStringLiteral(KALIMBARA_DATADIR) + u'/' + name;
    for (const QString &candidate : candidates)
    {
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    // When nothing exists the configured path is still returned, so a caller must be ready for a
    // file that is not there.
    return candidates.last();
}

QString Paths::upgradeFolder()
{
    return underBrand(QStandardPaths::GenericCacheLocation) + QStringLiteral("/upgrade");
}

bool Paths::ensureWritableFolder(const QString &path)
{
    if (!makePrivateFolder(path))
        return false;
    // Opening creates a uniquely named file, which is removed again when probe goes out of scope.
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
    // Only the last folder gets this mode; parents made by mkpath keep their default one.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
