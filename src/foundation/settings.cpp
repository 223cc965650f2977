/*
 * Loads the settings and the login from the settings store, with some values from the service
 * file, and saves or forgets the login. The load is a fixed sequence of reads through one Loader,
 * which remembers the first failure and turns the later reads into no-ops, so the result names the
 * value that stopped it. Loading and saving must agree on the scramble phrase and on the secret's
 * key, or a saved password cannot be read back. The password is kept either in the secret store or
 * scrambled in the settings.
 */
#include "foundation/settings.h"

#include <QStringList>

#include "api/service_config.h"
#include "foundation/scrambler.h"
#include "foundation/secret_store.h"
#include "foundation/service_file.h"
#include "foundation/settings_store.h"
#include "foundation/vb_number.h"

namespace
{
    const QString registerGroup = QString::fromLatin1(registerSettingsGroup);

    // One load: each read names the value, so a failure knows where it was. A
    // read fills its target only when it succeeds, and nothing is read after a
    // failure, so the values read until then stay and the others keep theirs.
    class Loader
    {
    public:
        explicit Loader(const SettingsContext &context)
            : m_context(context)
        {
        }

        bool failed() const { return !m_result.ok; }
        LoadSettingsResult result() const { return m_result; }

        bool text(const char *name, QString &target)
        {
            if (failed())
                return false;
            // Set before the read so that fail() reports this name.
            m_current = QString::fromLatin1(name);
            const SettingsStore::ReadResult read = m_context.store.read(m_current);
            if (!read.ok)
                return fail();
            target = read.text;
            return true;
        }

        // An empty stored value is not a failure and gives whenEmpty; text that does not parse
        // stops the load and leaves target as it was.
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
            // The built-in list is taken as it stands, without unscrambling. If it is missing too,
            // the failure names the built-in value, not the stored one.
            if (stored.isEmpty() && !serviceValue(builtInName, stored))
                return false;
            target = stored.split(u',');
            return true;
        }

    private:
        bool fail()
        {
            m_result = {false, m_current};
            return false;
        }

        // Held by reference: the context must outlive the loader.
        const SettingsContext &m_context;
        QString m_current;
        LoadSettingsResult m_result;
    };
}

QString PasswordSecretKey(const SettingsStore &store)
{
    // The settings file's path is part of the key, so two settings files keep separate passwords
    // in one secret store.
    return QStringLiteral("PASSWORD@") + store.filePath();
}

LoadSettingsResult LoadSettings(const SettingsContext &context, Settings &settings, ServiceConfig &config)
{
    Loader load(context);

    // The default is written back only after a read that succeeded and came up empty; a failed
    // read leaves the store alone.
    if (load.text("DEBUG", settings.Debug) && settings.Debug.isEmpty())
    {
        settings.Debug = QStringLiteral("0");
        context.store.WriteSetting(registerGroup, QStringLiteral("DEBUG"), settings.Debug);
    }
    load.text("MODE", settings.Mode);
    load.number("CONNECT_TIMEOUT", settings.ConnectTimeout, 2000, ParseInt32);
    load.number("RECEIVE_TIMEOUT", settings.ReceiveTimeout, 4000, ParseInt32);
    load.text("TIME_ZONE", settings.TimeZone);
    // The cast is needed: the template deduces Number from both the target and the default, and a
    // plain 50 would be an int.
    load.number("SPK_LEVEL", settings.SpkLevel, qint16(50), ParseInt16);
    load.number("MIC_LEVEL", settings.MicLevel, qint16(50), ParseInt16);
    if (load.failed())
        return load.result();

    // These two are set from constants, not read, and a failure above leaves them unchanged.
    settings.RtpPortStart = defaultRtpPortStart;
    settings.ClientPort = defaultClientPort;

    load.text("AUDIO_WIZARD", settings.AudioWizard);
    load.text("AUDIO_PLAYBACK_NAME", settings.AudioPlaybackName);
    load.text("AUDIO_PLAYBACK_ID", settings.AudioPlaybackId);
    load.text("AUDIO_RECORDING_NAME", settings.AudioRecordingName);
    load.text("AUDIO_RECORDING_ID", settings.AudioRecordingId);

    QString phrase;
    QString userId;
    QString password;
    // The phrase has to come before the values it unscrambles. If it is missing, the reads below
    // return false, so nothing is unscrambled with an empty phrase.
    load.serviceValue(ServiceValue::scramblePhrase, phrase);
    if (load.text("USER_ID", userId))
        settings.UserId = UnscrambleText(userId, phrase);
    if (load.text("PASSWORD", password))
        settings.Password = UnscrambleText(password, phrase);
    // The lookup below does not go through the loader, so a failure has to stop the load here.
    if (load.failed())
        return load.result();
    // A password kept in the desktop's secret store stands in the file as nothing.
    if (settings.Password.isEmpty() && context.store.ReadSetting(QStringLiteral("REMEMBER")) == u"1")
        settings.Password = context.secrets.readSecret(PasswordSecretKey(context.store)).value_or(QString());

    load.urlList("PROVISIONURLS", ServiceValue::provisionUrls, phrase, config.ProvisionUrls);
    load.urlList("AUTHURLS", ServiceValue::authUrls, phrase, config.AuthUrls);
    load.text("REMEMBER", settings.Remember);
    return load.result();
}

void SaveCredentials(const SettingsContext &context, bool savePasswordChecked, Settings &settings)
{
    SettingsStore &store = context.store;
    const QString secretKey = PasswordSecretKey(store);
    // Forgetting clears both places a password may be in. The user and password in settings stay,
    // so the running session keeps them.
    if (!savePasswordChecked)
    {
        store.DeleteSetting(QStringLiteral("USER_ID"));
        store.DeleteSetting(QStringLiteral("PASSWORD"));
        store.DeleteSetting(QStringLiteral("REMEMBER"));
        context.secrets.deleteSecret(secretKey);
        settings.Remember.clear();
        return;
    }

    const QString phrase = context.service.value(QString::fromLatin1(ServiceValue::scramblePhrase));
    store.WriteSetting(registerGroup, QStringLiteral("USER_ID"), ScrambleText(settings.UserId, phrase));
    // The copy in the settings must go once the secret store has the password: LoadSettings asks
    // the secret store only when the stored one comes out empty, so an old copy would win over the
    // new password.
    if (context.secrets.writeSecret(secretKey, settings.Password))
        store.DeleteSetting(QStringLiteral("PASSWORD"));
    else
        store.WriteSetting(registerGroup, QStringLiteral("PASSWORD"), ScrambleText(settings.Password, phrase));
    // LoadSettings looks into the secret store only when this value is "1".
    store.WriteSetting(registerGroup, QStringLiteral("REMEMBER"), QStringLiteral("1"));
    settings.Remember = QStringLiteral("1");
}
