/*
 * Deletes and finds single files, retrying a failed delete once with owner write permission added.
 */
#include "core/foundation/file_routines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void DeleteFileIfExists(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile())
        return;
    if (!file.remove())
    {
        file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
        file.remove();
    }
}

bool FileExistsInFolder(const QString &folder, const QString &name)
{
    if (name.isEmpty() || name.contains(u'/'))
        return false;
    // The filter treats the name as a wildcard pattern and ignores letter case, so the exact
    // comparison below decides.
    const QStringList found = QDir(folder).entryList({name}, QDir::Files | QDir::Hidden | QDir::System);
    return found.contains(name);
}
