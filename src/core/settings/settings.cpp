/*
 * Moves settings between the settings file, the secret store and memory. LoadSettings runs each
 * read through one Loader, which stops at the first failure and records the names it read;
 * saveLevelsAndTimeZone later writes back only recorded names. User id, password and URL lists are
 * scrambled in the file, so the phrase from the service values must be at hand before they are
 * read or written. SaveCredentials and LoadSettings must agree on where the password lives: the
 * file's copy wins, and the secret store is asked only when that copy is empty.
 */
#include "core/settings/settings.h"

#include <QStringList>

#include "core/settings/service_config.h"
#include "core/settings/setting_names.h"
#include "core/foundation/scrambler.h"
#include "core/foundation/secret_store.h"
#include "core/foundation/service_file.h"
#include "core/foundation/settings_store.h"
#include "core/foundation/vb_number.h"

namespace
{
    const QString registerGroup = QString::fromLatin1(SettingName::group);

    // One load: each read names the value, so a failure knows where it was. A
    // read fills its target only when it succeeds, and nothing is read after a
    // failure, so the values read until then stay and the others keep theirs.
    class Loader
    {
    public:
        // Keeps references only: the context and the set must outlive the loader.
        Loader(const SettingsContext &context, QSet<QString> &loaded)
            : m_context(context)
            , m_loaded(loaded)
        {
        }

        bool failed() const { return !m_result.ok; }
        LoadSettingsResult result() const { return m_result; }

        // An absent name succeeds with an empty text and counts as loaded; only a value past the
        // store's limit fails.
        bool text(const char *name, QString &target)
        {
            if (failed())
                return false;
            m_current = QString::fromLatin1(name);
            const SettingsStore::ReadResult read = m_context.store.read(m_current);
            if (!read.ok)
                return fail();
            target = read.text;
            m_loaded.insert(m_current);
            return true;
        }

        // An empty text gives whenEmpty without being parsed. The parser must keep to the range of
        // Number, because the result is cast to it unchecked: parseInt16 goes with a qint16
        // target.
        template <typename Number, typename Parse>
        bool number(const char *name, Number &target, Number whenEmpty, Parse parse)
        {
            QString value;
            if (!text(name, value))
                return false;
            if (value.isEmpty())
            {
                target = whenEmpty;
                return true;
            }
            const ParsedNumber parsed = parse(value);
            if (!parsed.ok())
                return fail();
            target = Number(parsed.value);
            return true;
        }

        // A service value the load cannot do without.
        bool serviceValue(const char *name, QString &target)
        {
            if (failed())
                return false;
            m_current = QString::fromLatin1(name);
            const QString value = m_context.service.value(m_current);
            if (value.isEmpty())
                return fail();
            target = value;
            return true;
        }

        // A scrambled list joined by ","; empty pieces stay as empty entries.
        bool urlList(const char *storedName, const char *builtInName, const QString &phrase, QStringList &target)
        {
            QString stored;
            if (!text(storedName, stored))
                return false;
            stored = UnscrambleText(stored, phrase);
            // The built-in list is used as it stands, without unscrambling. If it is empty too,
            // the failure carries the built-in name, since serviceValue has made that the current
            // one.
            if (stored.isEmpty() && !serviceValue(builtInName, stored))
                return false;
            target = stored.split(u',');
            return true;
        }

    private:
        bool fail()
        {
            // number() gets here after text() has already recorded the name. Without the removal,
            // a level stored as "abc" would count as loaded and be overwritten at the unload.
            m_loaded.remove(m_current);
            m_result = {false, m_current};
            return false;
        }

        const SettingsContext &m_context;
        QSet<QString> &m_loaded;
        QString m_current;
        LoadSettingsResult m_result;
    };
}

QString passwordSecretKey(const SettingsStore &store)
{
    // The path goes in as the store was given it, so the same file reached by another path has
    // another key.
    return QStringLiteral("PASSWORD@") + store.filePath();
}

LoadSettingsResult LoadSettings(const SettingsContext &context, Settings &settings, ServiceConfig &config)
{
    Loader load(context, settings.loadedNames);

    // The order of the tests matters: after a failed read Debug may be empty too, and the stored
    // value must not be replaced by "0".
    if (load.text(SettingName::debug, settings.Debug) && settings.Debug.isEmpty())
    {
        settings.Debug = QStringLiteral("0");
        context.store.WriteSetting(registerGroup, QString::fromLatin1(SettingName::debug), settings.Debug);
    }
    load.text(SettingName::mode, settings.Mode);
    // An empty text gives 2000 at once; a stored "0" or "400000" parses and is then brought to
    // 2000 by sensibleTimeout.
    if (load.number(SettingName::connectTimeout, settings.ConnectTimeout, defaultConnectTimeout, parseInt32))
        settings.ConnectTimeout = sensibleTimeout(settings.ConnectTimeout, defaultConnectTimeout);
    if (load.number(SettingName::receiveTimeout, settings.ReceiveTimeout, defaultReceiveTimeout, parseInt32))
        settings.ReceiveTimeout = sensibleTimeout(settings.ReceiveTimeout, defaultReceiveTimeout);
    load.text(SettingName::timeZone, settings.TimeZone);
    // The cast lets the template deduce one type from both the target and the default; a plain 50
    // would be an int and not compile.
    load.number(SettingName::speakerLevel, settings.SpkLevel, qint16(50), parseInt16);
    load.number(SettingName::microphoneLevel, settings.MicLevel, qint16(50), parseInt16);
    if (load.failed())
        return load.result();

    // Not read from the file, and reached only when all reads above succeeded. A login later
    // replaces ClientPort with a drawn one.
    settings.RtpPortStart = defaultRtpPortStart;
    settings.ClientPort = defaultClientPort;

    load.text(SettingName::audioWizard, settings.AudioWizard);
    load.text(SettingName::audioPlaybackName, settings.AudioPlaybackName);
    load.text(SettingName::audioPlaybackId, settings.AudioPlaybackId);
    load.text(SettingName::audioRecordingName, settings.AudioRecordingName);
    load.text(SettingName::audioRecordingId, settings.AudioRecordingId);

    QString phrase;
    QString userId;
    QString password;
    // Must come before the credentials, which need the phrase. If it is empty, the loader has
    // failed and the two reads below do nothing.
    load.serviceValue(ServiceValue::scramblePhrase, phrase);
    // Read into a local first, so the scrambled form never stands in the settings.
    if (load.text(SettingName::userId, userId))
        settings.UserId = UnscrambleText(userId, phrase);
    if (load.text(SettingName::password, password))
        settings.Password = UnscrambleText(password, phrase);
    if (load.failed())
        return load.result();
    // A password kept in the desktop's secret store stands in the file as nothing.
    if (settings.Password.isEmpty() && context.store.ReadSetting(QString::fromLatin1(SettingName::remember)) == u"1")
        settings.Password = context.secrets.readSecret(passwordSecretKey(context.store)).value_or(QString());

    load.urlList(SettingName::provisionUrls, ServiceValue::provisionUrls, phrase, config.ProvisionUrls);
    load.urlList(SettingName::authUrls, ServiceValue::authUrls, phrase, config.AuthUrls);
    load.text(SettingName::remember, settings.Remember);
    return load.result();
}

QString SaveCredentials(const SettingsContext &context, bool savePasswordChecked, Settings &settings)
{
    SettingsStore &store = context.store;
    const QString secretKey = passwordSecretKey(store);
    // Forgetting clears the file and the secret store, but the user id and password in memory
    // stay, so the login under way can still use them.
    if (!savePasswordChecked)
    {
        store.DeleteSetting(QString::fromLatin1(SettingName::userId));
        store.DeleteSetting(QString::fromLatin1(SettingName::password));
        store.DeleteSetting(QString::fromLatin1(SettingName::remember));
        context.secrets.deleteSecret(secretKey);
        settings.Remember.clear();
        return {};
    }

    // Asked before anything is written: a write replaces the file.
    const QString notPrivate = store.whyNotPrivate();
    const QString phrase = context.service.value(QString::fromLatin1(ServiceValue::scramblePhrase));
    store.WriteSetting(registerGroup, QString::fromLatin1(SettingName::userId), ScrambleText(settings.UserId, phrase));
    QString refused;
    // Once the secret store has the password, the file's copy must go: the next load would take an
    // old one there before asking the secret store.
    if (context.secrets.writeSecret(secretKey, settings.Password))
    {
        store.DeleteSetting(QString::fromLatin1(SettingName::password));
    }
    else if (!notPrivate.isEmpty())
    {
        // Only scrambled in the file: never into one that others own.
        store.DeleteSetting(QString::fromLatin1(SettingName::password));
        refused = QStringLiteral("The password is not remembered: ") + notPrivate;
    }
    else
    {
        store.WriteSetting(registerGroup, QString::fromLatin1(SettingName::password), ScrambleText(settings.Password, phrase));
    }
    // Set even when the password was refused, since the user id is still kept. LoadSettings
    // compares with exactly "1" before it asks the secret store.
    store.WriteSetting(registerGroup, QString::fromLatin1(SettingName::remember), QStringLiteral("1"));
    settings.Remember = QStringLiteral("1");
    return refused;
}

void storeSetting(SettingsStore &store, const char *name, const QString &value)
{
    store.WriteSetting(registerGroup, QString::fromLatin1(name), value);
}

bool storeUrlList(const SettingsContext &context, const char *name, const QStringList &urls)
{
    const QString phrase = context.service.value(QString::fromLatin1(ServiceValue::scramblePhrase));
    const QString value = ScrambleText(urls.join(u','), phrase);
    // Measured after scrambling, because that is the text read() will measure: 1024 bytes still
    // fit, 1025 do not.
    if (value.toUtf8().size() > SettingsStore::valueLimit)
        return false;
    storeSetting(context.store, name, value);
    return true;
}

void saveLevelsAndTimeZone(SettingsStore &store, const Settings &settings)
{
    // If the speaker level failed to load, the microphone level was never reached: on a first load
    // only the time zone is then written, and both stored levels stay.
    const auto loaded = [&settings](const char *name) { return settings.loadedNames.contains(QString::fromLatin1(name)); };
    if (loaded(SettingName::timeZone))
        storeSetting(store, SettingName::timeZone, settings.TimeZone);
    if (loaded(SettingName::speakerLevel))
        storeSetting(store, SettingName::speakerLevel, QString::number(settings.SpkLevel));
    if (loaded(SettingName::microphoneLevel))
        storeSetting(store, SettingName::microphoneLevel, QString::number(settings.MicLevel));
}

qint32 sensibleTimeout(qint32 milliseconds, qint32 whenUnset)
{
    // Both ends are allowed: 1 and 300000 are kept, while 0, -5 and 300001 give whenUnset.
    return milliseconds < 1 || milliseconds > maxTimeoutMs ? whenUnset : milliseconds;
}
