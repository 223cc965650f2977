#pragma once

#include <QString>

// What the provisioned versions say of this one: "LATEST", "OPTIONAL",
// "MANDATORY" or "ERROR" (this version is newer than the latest). A part of a
// three-part version that is no 16-bit number raises an error instead: the
// result is empty and raisedError holds its number (13, or 6 out of range).
QString UpgradePolicy(const QString &appVersion, const QString &latestVersion, const QString &minimumVersion,
                      int *raisedError = nullptr);
