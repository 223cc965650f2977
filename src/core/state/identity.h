#pragma once

#include <QString>

// How the program names itself to the operator's servers; computed once at start.
struct Identity
{
    QString Brand = QStringLiteral("kalimbara");
    // The operator's servers know the platform of the original program; the
    // service file may name another (PLATFORM_ID, OS_NAME).
    QString PlatformId = QStringLiteral("winpc");
    QString OsName = QStringLiteral("windows");
    QString AppVersion;
    QString OsVersion;
    QString UserAgent;

    // Brand, a blank, PlatformId, "/" and AppVersion: "kalimbara winpc/1.0.1".
    void setAppVersion(const QString &version)
    {
        AppVersion = version;
        UserAgent = Brand + u' ' + PlatformId + u'/' + AppVersion;
    }
};
