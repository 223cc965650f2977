/*
 * Plain data without logic: LoadSettings fills ProvisionUrls and AuthUrls by splitting text at
 * commas, so a list that is not empty may still hold empty entries.
 */
#pragma once

#include <QString>
#include <QStringList>

// What provisioning delivered for the run. Each list's count is its size.
struct ServiceConfig
{
    QStringList ProvisionUrls;
    QStringList AuthUrls;
    QStringList EncryptionServers;
    QStringList SipServers;
    QString sCodec;
    QString sRefresh;
    // Stays 0 until something assigns it.
    qint32 intProvisionTimestamp = 0;
    QStringList BalanceUrls;
    QStringList DestinationRateUrls;
    QStringList CallHistoryUrls;
    QStringList LastCallUrls;
    QStringList FundingUrls;
    QString sLatestVersion;
    QString sMinimumVersion;
    QStringList DownloadUrls;
    QString sAboutContent;
    QString sFaqContent;
    qint32 intLastCallDelay = 0;
};
