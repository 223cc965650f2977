#pragma once

#include <QString>

// Where the program leaves a downloaded installer, computed as the program
// does: the private per-user folder $XDG_CACHE_HOME/KALIMBARA/upgrade.
QString installerFolder();
QString installerPath();

// Why the file at `path` must not be run, or empty when it may: it must be a
// regular file (not a link), owned by this user and writable by nobody else,
// in a folder that is also this user's and writable by nobody else, so that no
// one but the user can have put it there or changed it.
QString installerRefusal(const QString &path);
