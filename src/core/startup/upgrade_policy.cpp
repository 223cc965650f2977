/*
 * Compares the program's version with the latest and the minimum one, and gives either a verdict
 * or an error number. The three texts are read into arrays of three numbers, the first part that
 * differs decides the verdict, and the minimum can then only sharpen an optional upgrade to a
 * mandatory one.
 */
#include "core/startup/upgrade_policy.h"

#include <QStringList>
#include <array>

#include "core/foundation/vb_number.h"

namespace
{
    using Version = std::array<int, 3>;

    bool hasThreeParts(const QString &text)
    {
        return text.split(u'.').size() == 3;
    }

    // Each of the three parts as a 16-bit number; the error's number when one is not.
    int parse(const QString &text, Version &version)
    {
        // Reading parts[i] below relies on the caller having checked hasThreeParts first.
        const QStringList parts = text.split(u'.');
        for (int i = 0; i < 3; ++i)
        {
            const ParsedNumber number = parseInt16(parts[i]);
            if (number.error == NumberError::NotANumber)
                return 13;
            if (number.error == NumberError::OutOfRange)
                return 6;
            version[i] = number.value;
        }
        return 0;
    }
}

UpgradePolicyResult UpgradePolicy(const QString &appVersion, const QString &latestVersion,
                                  const QString &minimumVersion)
{
    Version current{};
    Version latest{};
    Version minimum{};
    // Unless all three have three parts, all nine numbers are 0.
    if (hasThreeParts(appVersion) && hasThreeParts(latestVersion) && hasThreeParts(minimumVersion))
    {
        // The order decides which error is returned when several texts are bad: the minimum's
        // first, then the latest's.
        for (const auto &[text, version] :
             {std::pair{&minimumVersion, &minimum}, std::pair{&latestVersion, &latest}, std::pair{&appVersion, &current}})
        {
            if (const int error = parse(*text, *version))
                return {std::nullopt, error};
        }
    }

    UpgradeVerdict result = UpgradeVerdict::Optional;
    // With 1.0.1 against a latest 1.0.2 no branch matches and the initial Optional stands; numbers
    // all left at 0 end as Latest.
    if (latest[0] < current[0])
        result = UpgradeVerdict::Newer;
    else if (current[0] != latest[0])
        result = UpgradeVerdict::Optional;
    else if (latest[1] < current[1])
        result = UpgradeVerdict::Newer;
    else if (current[1] != latest[1])
        result = UpgradeVerdict::Optional;
    else if (latest[2] < current[2])
        result = UpgradeVerdict::Newer;
    else if (current[2] == latest[2])
        result = UpgradeVerdict::Latest;

    // Arrays compare part by part from the left: 1.0.1 with latest 1.2.0 and minimum 1.1.0 becomes
    // Mandatory. Latest and Newer stay as they are, even below the minimum.
    if (result == UpgradeVerdict::Optional && current < minimum)
        result = UpgradeVerdict::Mandatory;
    return {result, 0};
}

QString upgradePolicyName(UpgradeVerdict verdict)
{
    switch (verdict)
    {
    case UpgradeVerdict::Latest:
        return QStringLiteral("LATEST");
    case UpgradeVerdict::Optional:
        return QStringLiteral("OPTIONAL");
    case UpgradeVerdict::Mandatory:
        return QStringLiteral("MANDATORY");
    case UpgradeVerdict::Newer:
        return QStringLiteral("ERROR");
    }
    return {};
}
