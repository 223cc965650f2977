#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <utility>

#include "core/foundation/ini_text.h"

// The per-user settings file: one string value per name, all under [General].
// Read once and kept while the file stays as it was (another program may
// change it: its size, time or inode then differ and it is read again);
// replaced whole at every write, so a crash never leaves half a file.
class SettingsStore final
{
public:
    // Values longer than this many bytes do not fit the reader's buffer.
    static constexpr qsizetype valueLimit = 1024;
    // The program's own file holds a few kilobytes: one past this size is
    // damaged (or not ours) and is kept aside rather than read.
    static constexpr qint64 fileLimit = 1024 * 1024;

    struct ReadResult
    {
        QString text;
        bool ok = true; // false when the stored value is longer than valueLimit bytes
    };

    explicit SettingsStore(QString filePath);

    const QString &filePath() const { return m_filePath; }

    // Absent, unreadable or oversized values read as "".
    QString ReadSetting(const QString &name) const;
    // The same read, telling an oversized value apart from an absent one.
    ReadResult read(const QString &name) const;

    // The group only says where the caller counts the value; the store keeps
    // every value directly under [General]. Failures are not reported. Every
    // write leaves the file readable by its owner alone (0600) and, when it
    // is the user's, its folder private (0700).
    void WriteSetting(const QString &group, const QString &name, const QString &value);
    void DeleteSetting(const QString &name);

    // Where a file past fileLimit was kept aside (settings.ini.damaged), once;
    // empty when none was.
    QString takeSetAside() { return std::exchange(m_setAside, QString()); }
    // Empty when a secret may be written here: the file (through a link, its
    // target) and its folder are the user's own. Otherwise why not.
    QString whyNotPrivate() const;

private:
    struct FileStamp
    {
        bool exists = false;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const FileStamp &) const = default;
    };
    static FileStamp stampOf(const QString &path);

    // The file's entries, read again only when it changed.
    const QList<IniText::Entry> &entries() const;
    void write(const QList<IniText::Entry> &entries);
    void setAside() const;

    QString m_filePath;
    mutable bool m_read = false;
    mutable FileStamp m_stamp;
    mutable QList<IniText::Entry> m_entries;
    mutable QHash<QString, qsizetype> m_general; // name -> place in m_entries
    mutable QString m_setAside;
};
