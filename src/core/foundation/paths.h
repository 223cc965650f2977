#pragma once

#include <QString>

// Where the program keeps its files for the current user.
namespace Paths
{
    // The upper-cased brand names the program's folders.
    inline constexpr auto folderName = "KALIMBARA";

    // $XDG_CONFIG_HOME/KALIMBARA/settings.ini
    QString settingsFile();
    // $XDG_DATA_HOME/KALIMBARA: the daily logs and the engine's log.
    QString dataFolder();
    // $XDG_CACHE_HOME/KALIMBARA/upgrade: the private folder for the installer.
    QString upgradeFolder();

    // One of the program's own read-only files (the service file, the sounds,
    // the pictures) or folders: beside the program in a build, else in the
    // installed data folder reached from where the program is (so an install
    // moved to another prefix still finds them), else the configured one.
    QString programDataPath(const QString &name);

    // Creates the folder and its parents; the folder itself is made private (0700).
    bool makePrivateFolder(const QString &path);
    // True when the folder is there (made private if created here) and a file
    // can be written into it.
    bool ensureWritableFolder(const QString &path);
}
