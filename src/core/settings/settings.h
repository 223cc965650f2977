#pragma once

#include <QString>
#include <QStringList>


class SecretStore;
class ServiceValues;
class SettingsStore;
struct ServiceConfig;

// The settings held in memory after the start, in the order they are read.
struct Settings
{
    QString Debug;
    QString Mode;
    qint32 ConnectTimeout = 0;
    qint32 ReceiveTimeout = 0;
    QString TimeZone;
    qint16 SpkLevel = 0;
    qint16 MicLevel = 0;
    qint32 RtpPortStart = 0;
    qint32 ClientPort = 0;
    QString AudioWizard;
    QString AudioPlaybackName;
    QString AudioPlaybackId;
    QString AudioRecordingName;
    QString AudioRecordingId;
    QString UserId;
    QString Password;
    QString Remember;
};

struct LoadSettingsResult
{
    bool ok = true;
    // The value being read when the load failed, for the start's 4021 line.
    QString failedValue;
};

// Everything the settings routines work on.
struct SettingsContext
{
    SettingsStore &store;
    const ServiceValues &service;
    SecretStore &secrets;
};

// Reads every setting in its order; the values read before a failure stay.
// The two stored URL lists, or the built-in ones, go into the configuration.
LoadSettingsResult LoadSettings(const SettingsContext &context, Settings &settings, ServiceConfig &config);

// Remembers or forgets the login's credentials, as the login form's box says.
void SaveCredentials(const SettingsContext &context, bool savePasswordChecked, Settings &settings);

// Writes one setting under the group of every setting but the sound devices'.
void storeSetting(SettingsStore &store, const char *name, const QString &value);
// A URL list as its setting keeps it: joined by "," and scrambled.
void storeUrlList(const SettingsContext &context, const char *name, const QStringList &urls);
// What the main window's unload keeps for the next run: the time zone and the two levels.
void saveLevelsAndTimeZone(SettingsStore &store, const Settings &settings);

// The key of the remembered password in the desktop's secret store: one per
// settings file, so separate settings folders never share a password.
QString passwordSecretKey(const SettingsStore &store);

// The fixed ports, set at every load.
inline constexpr qint32 defaultRtpPortStart = 22004;
inline constexpr qint32 defaultClientPort = 4002;
