#include "core/foundation/settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/foundation/ini_text.h"
#include "core/foundation/paths.h"

namespace
{
    const QString general = QString::fromLatin1(IniText::generalSection);

    QList<IniText::Entry> readEntries(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return IniText::parse(file.readAll());
    }

    void writeEntries(const QString &path, const QList<IniText::Entry> &entries)
    {
        const QFileInfo info(path);
        if (!info.dir().exists())
            Paths::makePrivateFolder(info.absolutePath());
        const bool created = !info.exists();
        // Writes through a link to its target, keeping the target's mode.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        // The file holds the remembered credentials: made here, only its owner may read it.
        if (created)
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(IniText::format(entries));
        file.commit();
    }
}

SettingsStore::SettingsStore(QString filePath)
    : m_filePath(std::move(filePath))
{
}

SettingsStore::ReadResult SettingsStore::read(const QString &name) const
{
    for (const IniText::Entry &entry : readEntries(m_filePath))
    {
        if (entry.section != general || entry.name != name)
            continue;
        if (entry.value.toUtf8().size() > valueLimit)
            return {QString(), false};
        return {entry.value, true};
    }
    return {};
}

QString SettingsStore::ReadSetting(const QString &name) const
{
    return read(name).text;
}

void SettingsStore::WriteSetting(const QString &, const QString &name, const QString &value)
{
    QList<IniText::Entry> entries = readEntries(m_filePath);
    for (IniText::Entry &entry : entries)
    {
        if (entry.section == general && entry.name == name)
        {
            entry.value = value;
            writeEntries(m_filePath, entries);
            return;
        }
    }
    entries.append({general, name, value});
    writeEntries(m_filePath, entries);
}

void SettingsStore::DeleteSetting(const QString &name)
{
    QList<IniText::Entry> entries = readEntries(m_filePath);
    const qsizetype removed = entries.removeIf([&](const IniText::Entry &entry) {
        return entry.section == general && entry.name == name;
    });
    if (removed > 0)
        writeEntries(m_filePath, entries);
}
