#pragma once

#include <QString>

// How the program names itself to the operator's servers; computed once at start.
struct Identity
{
    QString Brand = QStringLiteral("kalimbara");
    // The operator's servers expect the platform of the original program.
    QString PlatformId = QStringLiteral("winpc");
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
