/*
 * Reads INI text into a flat list of entries and writes such a list back. Parsing splits the text
 * into lines first and only then unquotes each value, so quote must escape line breaks to keep an
 * entry on one line. The escapes made by quote and those undone by unquote have to change
 * together, or stored values stop reading back.
 */
#include "core/foundation/ini_text.h"

#include <QHash>
#include <QStringList>
#include <map>

namespace
{
    bool isBlank(QChar c)
    {
        return c == u' ' || c == u'\t';
    }

    QString trimBlanks(const QString &text)
    {
        qsizetype first = 0;
        qsizetype last = text.size();
        while (first < last && isBlank(text[first]))
            ++first;
        while (last > first && isBlank(text[last - 1]))
            --last;
        return text.mid(first, last - first);
    }
}

QString IniText::quote(const QString &value)
{
    QString out;
    out.reserve(value.size() + 2);
    out += u'"';
    for (const QChar c : value)
    {
        switch (c.unicode())
        {
        case u'\\': out += u"\\\\"; break;
        case u'"': out += u"\\\""; break;
        case u'\n': out += u"\\n"; break;
        case u'\r': out += u"\\r"; break;
        case u'\t': out += u"\\t"; break;
        default:
            // Always two digits, since unquote reads exactly two: code 1 becomes \x01, and a digit
            // that follows in the value is not taken into the escape.
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

QString IniText::unquote(const QString &rawValue)
{
    const QString text = trimBlanks(rawValue);
    // A hand-written value may stand without quotes: it is then taken as it is.
    if (text.size() < 2 || !text.startsWith(u'"') || !text.endsWith(u'"'))
        return text;

    QString out;
    // The closing quote's index bounds every look-ahead below, so no escape can swallow that
    // quote.
    const qsizetype end = text.size() - 1;
    for (qsizetype i = 1; i < end; ++i)
    {
        const QChar c = text[i];
        // A backslash right before the closing quote has nothing to escape and is kept as text.
        if (c != u'\\' || i + 1 >= end)
        {
            out += c;
            continue;
        }
        const QChar next = text[++i];
        switch (next.unicode())
        {
        case u'n': out += u'\n'; break;
        case u'r': out += u'\r'; break;
        case u't': out += u'\t'; break;
        case u'x':
            // Both digits must stand before the closing quote. If they don't, or aren't
            // hexadecimal, only "\x" is put out here and the loop copies the rest as ordinary
            // characters.
            if (i + 2 < end)
            {
                bool ok = false;
                const ushort code = text.mid(i + 1, 2).toUShort(&ok, 16);
                if (ok)
                {
                    out += QChar(code);
                    i += 2;
                    break;
                }
            }
            out += u"\\x";
            break;
        case u'\\':
        case u'"':
            out += next;
            break;
        default:
            // Not one of ours: keep the backslash, as a hand-written path would want.
            out += u'\\';
            out += next;
        }
    }
    return out;
}

QList<IniText::Entry> IniText::parse(const QByteArray &text)
{
    QList<Entry> entries;
    // Each name's place: a file of many names is read in one pass.
    std::map<std::pair<QString, QString>, qsizetype> where;
    QString section = QString::fromLatin1(generalSection);
    const QStringList lines = QString::fromUtf8(text).split(u'\n');
    for (QString line : lines)
    {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString trimmed = trimBlanks(line);
        if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']'))
        {
            section = trimBlanks(trimmed.mid(1, trimmed.size() - 2));
            continue;
        }
        // The first "=" splits the line, so a value may hold more of them. A line without one, or
        // with nothing before it, is skipped.
        const qsizetype equals = trimmed.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString name = trimBlanks(trimmed.left(equals));
        const QString value = unquote(trimmed.mid(equals + 1));
        // A later line of the same name wins, as it would in any INI reader.
        const auto [at, added] = where.try_emplace({section, name}, entries.size());
        if (added)
            entries.append({section, name, value});
        else
            entries[at->second].value = value;
    }
    return entries;
}

QByteArray IniText::format(const QList<Entry> &entries)
{
    // Sections in the order they first appear, each with its entries in order.
    QStringList sections;
    // The pointers lead into the caller's list, which stays unchanged during the call, so no entry
    // is copied. The hash has no order of its own; the sections list supplies it.
    QHash<QString, QList<const Entry *>> bySection;
    for (const Entry &entry : entries)
    {
        auto found = bySection.find(entry.section);
        if (found == bySection.end())
        {
            sections.append(entry.section);
            found = bySection.insert(entry.section, {});
        }
        found->append(&entry);
    }
    QString out;
    for (const QString &section : sections)
    {
        if (!out.isEmpty())
            out += u'\n';
        out += u'[' + section + QStringLiteral("]\n");
        for (const Entry *entry : bySection.value(section))
            out += entry->name + u'=' + quote(entry->value) + u'\n';
    }
    return out.toUtf8();
}
