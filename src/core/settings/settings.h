#pragma once

#include <QSet>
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

    // The names this run has read from the settings file: the unload writes
    // back only these, so a start that failed early keeps the stored values.
    QSet<QString> loadedNames;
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
// Returns why the password was not remembered (the file is not the user's
// own and no secret store answered); empty otherwise.
QString SaveCredentials(const SettingsContext &context, bool savePasswordChecked, Settings &settings);

// Writes one setting under the group of every setting but the sound devices'.
void storeSetting(SettingsStore &store, const char *name, const QString &value);
// A URL list as its setting keeps it: joined by "," and scrambled. False, and
// the stored list left as it was, when it would not fit a setting (a longer
// value cannot be read back, and every later start would fail).
bool storeUrlList(const SettingsContext &context, const char *name, const QStringList &urls);
// What the main window's unload keeps for the next run: the time zone and the
// two levels, each only when this run loaded it.
void saveLevelsAndTimeZone(SettingsStore &store, const Settings &settings);

// The key of the remembered password in the desktop's secret store: one per
// settings file, so separate settings folders never share a password.
QString passwordSecretKey(const SettingsStore &store);

// A time-out of the API requests as the transport uses it: below 1 ms or
// above maxTimeoutMs it counts as unset, and whenUnset stands in (2000 for
// connecting, 4000 for receiving), so no stored or provisioned value can take
// the bound away.
qint32 sensibleTimeout(qint32 milliseconds, qint32 whenUnset);
inline constexpr qint32 defaultConnectTimeout = 2000;
inline constexpr qint32 defaultReceiveTimeout = 4000;
inline constexpr qint32 maxTimeoutMs = 300000;

// The fixed ports, set at every load.
inline constexpr qint32 defaultRtpPortStart = 22004;
inline constexpr qint32 defaultClientPort = 4002;
