#pragma once

#include <QList>
#include <QString>

// The INI text shared by the settings file and the service file.
// Values are exact texts: a value written here reads back unchanged, whatever
// characters it holds (commas, quotes, '=', ';', line breaks, outer blanks).
namespace IniText
{
    struct Entry
    {
        QString section;
        QString name;
        QString value;
    };

    // Sections are kept; comments and malformed lines are dropped.
    // Names outside any section count as [General].
    QList<Entry> parse(const QByteArray &text);

    // Writes every entry with its value in double quotes, escaping only what must be.
    QByteArray format(const QList<Entry> &entries);

    QString quote(const QString &value);
    QString unquote(const QString &rawValue);

    inline constexpr auto generalSection = "General";
}
