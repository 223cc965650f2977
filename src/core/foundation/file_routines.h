#pragma once

#include <QString>

// Deletes the file when it exists, read-only or not. Failures are silent.
void DeleteFileIfExists(const QString &path);

// True when the folder holds an entry of exactly this name (letter case counts).
bool FileExistsInFolder(const QString &folder, const QString &name);
