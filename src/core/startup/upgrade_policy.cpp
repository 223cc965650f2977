#include "core/startup/upgrade_policy.h"

#include <QStringList>
#include <array>

#include "core/foundation/vb_number.h"

namespace
{
    using Version = std::array<int, 3>;

    // Three parts, each a 16-bit number; anything else reads as 0.0.0.
    bool parse(const QString &text, Version &version)
    {
        const QStringList parts = text.split(u'.');
        if (parts.size() != 3)
            return false;
        for (int i = 0; i < 3; ++i)
        {
            const ParsedNumber number = parseInt16(parts[i]);
            if (!number.ok())
                return false;
            version[i] = number.value;
        }
        return true;
    }
}

QString UpgradePolicy(const QString &appVersion, const QString &latestVersion, const QString &minimumVersion)
{
    Version current{};
    Version latest{};
    Version minimum{};
    if (!parse(appVersion, current) || !parse(latestVersion, latest) || !parse(minimumVersion, minimum))
        current = latest = minimum = Version{};

    QString result;
    if (latest[0] < current[0])
        result = QStringLiteral("ERROR");
    else if (current[0] != latest[0])
        result = QStringLiteral("OPTIONAL");
    else if (latest[1] < current[1])
        result = QStringLiteral("ERROR");
    else if (current[1] != latest[1])
        result = QStringLiteral("OPTIONAL");
    else if (latest[2] < current[2])
        result = QStringLiteral("ERROR");
    else if (current[2] == latest[2])
        result = QStringLiteral("LATEST");
    else
        result = QStringLiteral("OPTIONAL");

    if (result == u"OPTIONAL" && current < minimum)
        result = QStringLiteral("MANDATORY");
    return result;
}
