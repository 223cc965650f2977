#pragma once

#include <QString>

// Four dot-separated numbers: a platform id, then the kernel's major, minor
// and patch numbers ("3.6.1.0"). No system name.
QString OsVersionString();

// The platform id of this build (Linux), first of the four numbers.
inline constexpr int linuxPlatformId = 3;

// Ends the current user's running processes whose executable is this file
// (a launcher left from an earlier upgrade). Other programs, even with a
// similar name, are left alone, and so is one started less than
// `spareYoungerThanMs` ago: true when such a one was left running.
bool KillProcessByName(const QString &executablePath, qint64 spareYoungerThanMs = 0);
