#pragma once

#include <QString>

// The per-user settings file: one string value per name, all under [General].
// The file is read afresh at every read, since another program may have changed
// it, and replaced whole at every write, so a crash never leaves half a file.
class SettingsStore final
{
public:
    // Values longer than this many bytes do not fit the reader's buffer.
    static constexpr qsizetype valueLimit = 1024;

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
    // every value directly under [General]. Failures are not reported.
    void WriteSetting(const QString &group, const QString &name, const QString &value);
    void DeleteSetting(const QString &name);

private:
    QString m_filePath;
};
