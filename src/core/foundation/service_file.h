#pragma once

#include <QHash>
#include <QString>

class SettingsStore;

// The operator's service values (API account, engine key, scrambler pass phrase,
// built-in server lists). They ship in a file installed with the program rather
// than in the source; a value of the same name in the user's settings overrides it.
class ServiceValues final
{
public:
    // Reads the file once; a missing file leaves every value empty.
    ServiceValues(const SettingsStore &store, const QString &serviceFilePath);

    // Where the service file is: $KALIMBARA_SERVICE_FILE, else beside the
    // program, else the installed data folder.
    static QString locateServiceFile();

    bool fileLoaded() const { return m_fileLoaded; }
    const QString &filePath() const { return m_filePath; }

    QString value(const QString &name) const;

private:
    const SettingsStore &m_store;
    QString m_filePath;
    QHash<QString, QString> m_fileValues;
    bool m_fileLoaded = false;
};

// The names of the service values.
namespace ServiceValue
{
    inline constexpr auto apiUser = "API_USER";
    inline constexpr auto apiPassword = "API_PASSWORD";
    inline constexpr auto encryptionKey = "ENCRYPTION_KEY";
    inline constexpr auto encryptionIv = "ENCRYPTION_IV";
    inline constexpr auto scramblePhrase = "SCRAMBLE_PHRASE";
    inline constexpr auto provisionUrls = "PROVISION_URLS";
    inline constexpr auto authUrls = "AUTH_URLS";
    // An extra certificate authority (a PEM bundle) trusted for the API beside the system's.
    inline constexpr auto caFile = "CA_FILE";
    // How the program names its platform to the operator (platform_id and the
    // User-Agent's word, os_name); the original program's when not set.
    inline constexpr auto platformId = "PLATFORM_ID";
    inline constexpr auto osName = "OS_NAME";
    // The operator's Ed25519 key (base64) that signs its installers; when set,
    // only a download whose signature at URL + ".sig" verifies is installed.
    inline constexpr auto upgradePublicKey = "UPGRADE_PUBLIC_KEY";
}
