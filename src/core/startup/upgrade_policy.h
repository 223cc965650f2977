#pragma once

#include <QString>

// What the provisioned versions say of this one: "LATEST", "OPTIONAL",
// "MANDATORY" or "ERROR" (this version is newer than the latest).
QString UpgradePolicy(const QString &appVersion, const QString &latestVersion, const QString &minimumVersion);
