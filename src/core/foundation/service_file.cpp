/*
 * Answers lookups of service values from the user's settings first and from a file read once in
 * the constructor second. The settings are asked at every lookup, so a change there shows at once,
 * while a changed file needs a new object.
 */
#include "core/foundation/service_file.h"

#include <QFile>

#include "core/foundation/ini_text.h"
#include "core/foundation/paths.h"
#include "core/foundation/settings_store.h"

namespace
{
    constexpr auto serviceFileName = "kalimbara-service.ini";
}

ServiceValues::ServiceValues(const SettingsStore &store, const QString &serviceFilePath)
    : m_store(store)
    , m_filePath(serviceFilePath)
{
    QFile file(serviceFilePath);
    if (serviceFilePath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    const QString general = QString::fromLatin1(IniText::generalSection);
    for (const IniText::Entry &entry : IniText::parse(file.readAll()))
    {
        // Entries of other sections are ignored.
        if (entry.section == general)
            m_fileValues.insert(entry.name, entry.value);
    }
    m_fileLoaded = true;
}

QString ServiceValues::locateServiceFile()
{
    const QString fromEnvironment = qEnvironmentVariable("KALIMBARA_SERVICE_FILE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;

    return Paths::programDataPath(QString::fromLatin1(serviceFileName));
}

QString ServiceValues::value(const QString &name) const
{
    // An empty setting counts as not set, so it cannot blank out a value from the file.
    const QString own = m_store.ReadSetting(name);
    if (!own.isEmpty())
        return own;
    return m_fileValues.value(name);
}
