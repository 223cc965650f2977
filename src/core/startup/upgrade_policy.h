#pragma once

#include <QString>
#include <optional>

// What the provisioned versions say of this one.
enum class UpgradeVerdict
{
    Latest,
    Optional,
    Mandatory,
    Newer, // this version is newer than the latest: "ERROR"
};

struct UpgradePolicyResult
{
    // Empty when a version could not be read; raisedError then holds why.
    std::optional<UpgradeVerdict> verdict;
    int raisedError = 0; // 13 not a number, 6 out of range
};

// A part of a three-part version that is no 16-bit number raises an error
// instead of a verdict.
UpgradePolicyResult UpgradePolicy(const QString &appVersion, const QString &latestVersion,
                                  const QString &minimumVersion);

// The verdict's name: "LATEST", "OPTIONAL", "MANDATORY" or "ERROR".
QString upgradePolicyName(UpgradeVerdict verdict);
