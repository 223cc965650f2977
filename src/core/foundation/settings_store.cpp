/*
 * Keeps the settings as a parsed list in memory plus an index of the general section, both
 * refreshed by entries(), which parses the file again only when its stamp has changed. Reads look
 * a name up in the index; changes edit a copy of the list and hand it to write(), which replaces
 * the file and forces a fresh read next time. The index matches the list only after entries(), so
 * each lookup calls that first.
 */
#include "core/foundation/settings_store.h"

#include <algorithm>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <sys/stat.h>
#include <unistd.h>

#include "core/foundation/paths.h"

namespace
{
    const QString general = QString::fromLatin1(IniText::generalSection);
}

SettingsStore::SettingsStore(QString filePath)
    : m_filePath(std::move(filePath))
{
}

SettingsStore::FileStamp SettingsStore::stampOf(const QString &path)
{
    // stat() follows links, so the stamp is the target's. A missing file gives the default stamp,
    // so two looks at it compare equal and the empty list stays cached.
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {true, quint64(status.st_ino), qint64(status.st_size),
            qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

const QList<IniText::Entry> &SettingsStore::entries() const
{
    FileStamp now = stampOf(m_filePath);
    if (m_read && now == m_stamp)
        return m_entries;
    m_read = true;
    m_entries.clear();
    m_general.clear();
    if (now.exists && now.size > fileLimit)
    {
        setAside();
        // After the rename the path is normally gone and the list stays empty. If the rename
        // failed, the size is still past the limit and the test below skips the read.
        now = stampOf(m_filePath);
    }
    QFile file(m_filePath);
    if (now.exists && now.size <= fileLimit && file.open(QIODevice::ReadOnly))
    {
        // As much as the file holds: read(limit) would take the whole limit first.
        m_entries = IniText::parse(file.read(std::min<qint64>(file.size(), fileLimit)));
    }
    // insert() replaces, so with one name at places 3 and 7 the index holds 7: the last one is
    // read and changed, while DeleteSetting drops both.
    for (qsizetype i = 0; i < m_entries.size(); ++i)
    {
        if (m_entries[i].section == general)
            m_general.insert(m_entries[i].name, i);
    }
    // This stamp was taken before the read, so a change made in between differs from it and the
    // next call reads again.
    m_stamp = now;
    return m_entries;
}

void SettingsStore::setAside() const
{
    // Nothing is lost: the file keeps its content under another name, and the
    // program starts as on a first run.
    QString aside = m_filePath + QStringLiteral(".damaged");
    if (QFileInfo::exists(aside))
        aside += u'.' + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    if (QFile::rename(m_filePath, aside))
        m_setAside = aside;
}

SettingsStore::ReadResult SettingsStore::read(const QString &name) const
{
    const QList<IniText::Entry> &all = entries();
    const auto found = m_general.constFind(name);
    if (found == m_general.constEnd())
        return {};
    const QString &value = all[*found].value;
    // Counted in UTF-8 bytes, not characters: 600 two-byte letters make 1200 and are refused.
    if (value.toUtf8().size() > valueLimit)
        return {QString(), false};
    return {value, true};
}

QString SettingsStore::ReadSetting(const QString &name) const
{
    return read(name).text;
}

void SettingsStore::write(const QList<IniText::Entry> &entries)
{
    // Cleared before the early returns, so even after a failed write the next call goes back to
    // the file.
    m_read = false;
    const QFileInfo info(m_filePath);
    if (!info.dir().exists())
        Paths::makePrivateFolder(info.absolutePath());
    // A file too large to read and not set aside is never overwritten.
    if (stampOf(m_filePath).size > fileLimit)
        return;
    // Writes through a link to its target.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // The file may hold the remembered credentials: only its owner may read
    // it, whatever mode an earlier version or an editor left.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(IniText::format(entries));
    if (!file.commit())
        return;
    struct stat folder = {};
    const QByteArray folderPath = QFile::encodeName(info.absolutePath());
    // A folder of mode 0755 gives 055 under the mask and becomes 0700; one already 0700 gives 0
    // and is left alone.
    if (::stat(folderPath.constData(), &folder) == 0 && folder.st_uid == ::geteuid() && (folder.st_mode & 077) != 0)
        ::chmod(folderPath.constData(), 0700);
}

void SettingsStore::WriteSetting(const QString &, const QString &name, const QString &value)
{
    QList<IniText::Entry> all = entries();
    const auto found = m_general.constFind(name);
    if (found != m_general.constEnd())
        all[*found].value = value;
    else
        all.append({general, name, value});
    write(all);
}

void SettingsStore::DeleteSetting(const QString &name)
{
    QList<IniText::Entry> all = entries();
    const qsizetype removed = all.removeIf([&](const IniText::Entry &entry) {
        return entry.section == general && entry.name == name;
    });
    if (removed > 0)
        write(all);
}

QString SettingsStore::whyNotPrivate() const
{
    // A path that stat() cannot find raises no objection, so a first save can go ahead.
    const QByteArray file = QFile::encodeName(m_filePath);
    const QByteArray folder = QFile::encodeName(QFileInfo(m_filePath).absolutePath());
    struct stat status = {};
    if (::stat(file.constData(), &status) == 0 && status.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user").arg(m_filePath);
    if (::stat(folder.constData(), &status) == 0 && status.st_uid != ::geteuid())
        return QStringLiteral("its folder belongs to another user");
    return {};
}
