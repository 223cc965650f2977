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
}
