#include "core/account/time_zones.h"

#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace
{
    // Names of the system database beyond Qt's list: Qt 6.4 lists only the
    // zones of zone.tab, while its Windows table uses older aliases
    // ("Asia/Calcutta" for "Asia/Kolkata") and "Etc/" zones.
    struct DatabaseNames
    {
        QList<QByteArray> names;                        // zones and links, in file order
        QList<std::pair<QByteArray, QByteArray>> links; // (link, zone), in file order
        QHash<QByteArray, QByteArray> zoneOf;           // link -> zone
    };

    // Reads the first tzdata.zi that opens, trying the TZDIR folder before the usual ones, and
    // looks at no other after it. When none opens the result is empty, and the callers are left
    // with what Qt's own tables know.
    DatabaseNames readDatabaseNames()
    {
        QStringList folders;
        const QString tzdir = qEnvironmentVariable("TZDIR");
        if (!tzdir.isEmpty())
            folders << tzdir;
        folders << QStringLiteral("/usr/share/zoneinfo") << QStringLiteral("/usr/lib/zoneinfo")
                << QStringLiteral("/usr/share/lib/zoneinfo");
        DatabaseNames database;
        for (const QString &folder : folders)
        {
            QFile file(folder + QStringLiteral("/tzdata.zi"));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            while (!file.atEnd())
            {
                // A zone line has its name in the second field. A link line gives the target first
                // and the alias second, so "L Asia/Kolkata Asia/Calcutta" is stored as the alias
                // Asia/Calcutta of Asia/Kolkata. Rule and continuation lines match neither test
                // and are passed over.
                const QList<QByteArray> fields = file.readLine().simplified().split(' ');
                if (fields.size() >= 2 && fields[0] == "Z")
                {
                    database.names.append(fields[1]);
                }
                else if (fields.size() >= 3 && fields[0] == "L")
                {
                    database.names.append(fields[2]);
                    database.links.append({fields[2], fields[1]});
                    database.zoneOf.insert(fields[2], fields[1]);
                }
            }
            break;
        }
        return database;
    }

    // The Windows zone of an IANA id, through its aliases when Qt knows the
    // zone under another name only.
    QByteArray windowsIdOf(const QByteArray &ianaId, const DatabaseNames &database)
    {
        const QByteArray direct = QTimeZone::ianaIdToWindowsId(ianaId);
        if (!direct.isEmpty())
            return direct;
        // After the id itself come the zone it links to and then that zone's other aliases. If Qt
        // knows only Asia/Calcutta, the id Asia/Kolkata is no link and stays as it is, and the
        // loop finds the link that points to it.
        const QByteArray zone = database.zoneOf.value(ianaId, ianaId);
        QByteArray found = QTimeZone::ianaIdToWindowsId(zone);
        // File order, so the same database always gives the same answer.
        for (qsizetype i = 0; found.isEmpty() && i < database.links.size(); ++i)
        {
            if (database.links[i].second == zone)
                found = QTimeZone::ianaIdToWindowsId(database.links[i].first);
        }
        return found;
    }

    // The clock time just before a change, as a yearly rule: a day in the last
    // week of its month is taken as the last such weekday, the usual rule.
    SystemTime ruleFor(const QDateTime &changeUtc, int offsetBefore)
    {
        // Adding the old offset makes the UTC fields read as the local clock: a change at 01:00
        // UTC with 3600 seconds before it gives wHour 2.
        const QDateTime clock = changeUtc.addSecs(offsetBefore);
        const QDate date = clock.date();
        const QTime time = clock.time();
        SystemTime rule;
        rule.wMonth = quint16(date.month());
        // Qt counts Monday as 1 and Sunday as 7, while the rule wants Sunday as 0.
        rule.wDayOfWeek = quint16(date.dayOfWeek() % 7);
        // In a month of 31 days, day 25 gives 32 > 31 and so 5, the last such weekday; day 24
        // gives 23 / 7 + 1 = 4.
        rule.wDay = quint16(date.day() + 7 > date.daysInMonth() ? 5 : (date.day() - 1) / 7 + 1);
        rule.wHour = quint16(time.hour());
        rule.wMinute = quint16(time.minute());
        rule.wSecond = quint16(time.second());
        return rule;
    }

    QString offsetText(qint32 bias)
    {
        // Bias counts minutes west of Greenwich, so the sign turns for display: -330 becomes
        // "(GMT+05:30)".
        const int east = -bias;
        const int minutes = std::abs(east);
        return QStringLiteral("(GMT%1%2:%3)")
            .arg(QChar(east < 0 ? u'-' : u'+'))
            .arg(minutes / 60, 2, 10, QLatin1Char('0'))
            .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    }

    // The place of the zone's default IANA id, which Qt's table keeps stable.
    QString cityOf(const QByteArray &ianaId)
    {
        // These ids name no place, and recordFor then leaves the brackets out of Display.
        // Otherwise the last part counts: America/Argentina/Buenos_Aires gives "Buenos Aires".
        if (ianaId.startsWith("Etc/") || !ianaId.contains('/'))
            return {};
        return QString::fromLatin1(ianaId.mid(ianaId.lastIndexOf('/') + 1)).replace(u'_', u' ');
    }

    TimeZoneRecord recordFor(const QByteArray &windowsId, const QTimeZone &zone, int year)
    {
        TimeZoneRecord record;
        const QDateTime yearStart(QDate(year, 1, 1), QTime(0, 0), Qt::UTC);
        const QDateTime yearEnd = QDateTime(QDate(year + 1, 1, 1), QTime(0, 0), Qt::UTC).addSecs(-1);
        std::optional<QTimeZone::OffsetData> daylightStart;
        std::optional<QTimeZone::OffsetData> standardStart;
        for (const QTimeZone::OffsetData &change : zone.transitions(yearStart, yearEnd))
        {
            // The second before the change tells the old state. Only a flip between standard and
            // daylight time counts, so a mere shift of the standard offset is passed over, and the
            // first flip in each direction is kept.
            const bool wasDaylight = zone.daylightTimeOffset(change.atUtc.addSecs(-1)) != 0;
            const bool isDaylight = change.daylightTimeOffset != 0;
            if (isDaylight && !wasDaylight && !daylightStart)
                daylightStart = change;
            else if (!isDaylight && wasDaylight && !standardStart)
                standardStart = change;
        }
        // A yearly rule needs both flips. With one alone the dates stay zero, and wMonth 0 makes
        // IsDaylightTime answer false.
        if (daylightStart && standardStart)
        {
            // Qt gives seconds east, the record holds minutes west. Offsets of -18000 before and
            // -14400 after the change give Bias 300 and DaylightBias -60.
            const int standard = zone.offsetFromUtc(daylightStart->atUtc.addSecs(-1));
            record.Bias = -standard / 60;
            record.DaylightBias = -(daylightStart->offsetFromUtc - standard) / 60;
            record.DaylightDate = ruleFor(daylightStart->atUtc, standard);
            record.StandardDate =
                ruleFor(standardStart->atUtc, zone.offsetFromUtc(standardStart->atUtc.addSecs(-1)));
        }
        else
        {
            // No daylight saving this year: the clock as the year ends, the
            // offset that goes on.
            record.Bias = -zone.offsetFromUtc(yearEnd) / 60;
        }
        record.Std = QString::fromLatin1(windowsId);
        record.Dlt = QString(record.Std).replace(QStringLiteral("Standard"), QStringLiteral("Daylight"));
        const QString city = cityOf(QTimeZone::windowsIdToDefaultIanaId(windowsId));
        record.Display = offsetText(record.Bias) + u' ' + record.Std;
        if (!city.isEmpty())
            record.Display += QStringLiteral(" (%1)").arg(city);
        return record;
    }

    // The record EnumTimeZones builds for a Windows zone, when it builds it
    // from the zone's default IANA id: that id is the system's and leads back
    // to this Windows zone.
    std::optional<TimeZoneRecord> recordAlone(const QString &stdName, int year)
    {
        const QByteArray windowsId = stdName.toLatin1();
        const QByteArray ianaId = QTimeZone::windowsIdToDefaultIanaId(windowsId);
        if (ianaId.isEmpty() || QTimeZone::ianaIdToWindowsId(ianaId) != windowsId)
            return std::nullopt;
        const QTimeZone zone(ianaId);
        if (!zone.isValid())
            return std::nullopt;
        return recordFor(windowsId, zone, year);
    }

    // A rule's moment in a year; nothing for a rule no calendar has.
    std::optional<QDateTime> momentIn(int year, const SystemTime &rule)
    {
        QDate date;
        if (rule.wYear != 0)
        {
            const QDate first(year, rule.wMonth, 1);
            if (first.isValid())
                date = first.addDays(rule.wDay - 1);
        }
        else
        {
            date = NthWeekdayOfMonth(year, rule.wMonth, rule.wDayOfWeek, rule.wDay);
        }
        if (!date.isValid())
            return std::nullopt;
        // UTC serves only as a carrier for the clock time here: it has no gaps or repeats, so
        // adding the seconds cannot be bent by the machine's own time zone.
        return QDateTime(date, QTime(0, 0), Qt::UTC).addSecs(rule.wHour * 3600 + rule.wMinute * 60 + rule.wSecond);
    }

    // A leading number as the program always read one: blanks skipped, a sign,
    // digits and a fraction, up to the first other character; none is 0.
    double leadingNumber(const QString &text)
    {
        QString number;
        bool point = false;
        for (const QChar c : text)
        {
            if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n')
                continue;
            if (number.isEmpty() && (c == u'+' || c == u'-'))
                number += c;
            else if (c >= u'0' && c <= u'9')
                number += c;
            else if (c == u'.' && !point)
            {
                point = true;
                number += c;
            }
            else
                break;
        }
        bool ok = false;
        // An empty text, a lone sign or a lone point does not convert and counts as 0, which is
        // how "(GMT)" gets its key.
        const double value = number.toDouble(&ok);
        return ok ? value : 0.0;
    }

    // Takes six characters from index 4: "(GMT+05:30) ..." yields "+05:30", reading stops at the
    // colon and the key is 5. Zones that differ only in minutes therefore share a key.
    int sortKey(const QString &display)
    {
        // The default rounding is half to even, as the program's whole numbers.
        return int(std::nearbyint(leadingNumber(display.mid(4, 6).trimmed())));
    }
}

// Qt's ids come first and the names it lacks follow in file order. The order matters to
// EnumTimeZones, which remembers the first id it meets for a Windows zone.
QList<QByteArray> systemTimeZoneIds()
{
    QList<QByteArray> ids = QTimeZone::availableTimeZoneIds();
    QSet<QByteArray> seen(ids.cbegin(), ids.cend());
    for (const QByteArray &name : readDatabaseNames().names)
    {
        if (!seen.contains(name))
        {
            seen.insert(name);
            ids.append(name);
        }
    }
    return ids;
}

bool EnumTimeZones(TimeZones &zones)
{
    return EnumTimeZones(zones, systemTimeZoneIds(), QDate::currentDate().year());
}

bool EnumTimeZones(TimeZones &zones, const QList<QByteArray> &ianaIds, int year)
{
    zones.clear();
    const DatabaseNames database = readDatabaseNames();
    struct Found
    {
        QByteArray windowsId;
        QByteArray ianaId; // the first id met, when Qt's default is missing
    };
    // Registry order: by name, letter case ignored.
    QMap<QByteArray, Found> found;
    for (const QByteArray &ianaId : ianaIds)
    {
        const QByteArray windowsId = windowsIdOf(ianaId, database);
        // The upper-case key both orders the map without regard to case and catches duplicates;
        // the value keeps the id's own spelling for the record.
        if (!windowsId.isEmpty() && !found.contains(windowsId.toUpper()))
            found.insert(windowsId.toUpper(), {windowsId, ianaId});
    }
    for (const Found &entry : found)
    {
        // The default id is tried first because several places share one Windows zone, and the id
        // met first may follow other rules than the zone's main one.
        QTimeZone zone(QTimeZone::windowsIdToDefaultIanaId(entry.windowsId));
        if (!zone.isValid())
            zone = QTimeZone(entry.ianaId);
        if (zone.isValid())
            zones.append(recordFor(entry.windowsId, zone, year));
    }
    return !zones.isEmpty();
}

// Sorts indexes instead of names, so each key is worked out once, and relies on the stable sort to
// keep names of equal key in place.
void SortTimeZoneNames(QStringList &names)
{
    QList<int> keys;
    keys.reserve(names.size());
    for (const QString &name : names)
        keys.append(sortKey(name));
    QList<qsizetype> order(names.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&keys](qsizetype a, qsizetype b) { return keys[a] < keys[b]; });
    QStringList sorted;
    sorted.reserve(names.size());
    for (const qsizetype index : order)
        sorted.append(names[index]);
    names = sorted;
}

QDate NthWeekdayOfMonth(int year, int month, int weekday, int n)
{
    const QDate first(year, month, 1);
    QDate found;
    if (!first.isValid())
        return found;
    int count = 0;
    for (QDate day = first; day.month() == month; day = day.addDays(1))
    {
        if (day.dayOfWeek() % 7 == weekday)
        {
            // Each match replaces the one before, so a month with too few of them yields its last:
            // with Sundays on 4, 11, 18 and 25, n = 5 gives the 25th.
            found = day;
            if (++count == n)
                break;
        }
    }
    return found;
}

bool IsDaylightTime(const QDateTime &local, const TimeZoneRecord &zone)
{
    if (zone.DaylightDate.wMonth == 0)
        return false;
    const int year = local.date().year();
    const std::optional<QDateTime> daylight = momentIn(year, zone.DaylightDate);
    const std::optional<QDateTime> standard = momentIn(year, zone.StandardDate);
    if (!daylight || !standard)
        return false;
    // Clock times compared as clock times, whatever offset local carries.
    const QDateTime clock(local.date(), local.time(), Qt::UTC);
    // Daylight time that starts and ends within the year lies between the two moments. When it
    // starts later than it ends, as south of the equator, it spans New Year: with a start in
    // October and an end in April, January is before the end and counts, July does not.
    if (*daylight < *standard)
        return *daylight < clock && clock < *standard;
    return clock < *standard || clock > *daylight;
}

QDateTime UtcToLocal(const QDateTime &utc, const TimeZoneRecord &zone)
{
    // Tries the daylight clock first and keeps it if that reading falls in daylight time. With
    // Bias 300 and DaylightBias -60, 12:00 UTC is tested as 08:00 and becomes 07:00 when the test
    // fails.
    const QDateTime local = utc.toOffsetFromUtc(-(zone.Bias + zone.DaylightBias) * 60);
    if (IsDaylightTime(local, zone))
        return local;
    return utc.toOffsetFromUtc(-zone.Bias * 60);
}

std::optional<TimeZoneRecord> findTimeZoneByDisplay(const TimeZones &zones, const QString &display)
{
    const auto it = std::find_if(zones.cbegin(), zones.cend(),
                                 [&display](const TimeZoneRecord &zone) { return zone.Display == display; });
    if (it == zones.cend())
        return std::nullopt;
    // A copy is returned, so it stays valid when the list is refilled.
    return *it;
}

std::optional<TimeZoneRecord> findTimeZoneByStd(const TimeZones &zones, const QString &stdName)
{
    const auto it = std::find_if(zones.cbegin(), zones.cend(),
                                 [&stdName](const TimeZoneRecord &zone) { return zone.Std == stdName; });
    if (it == zones.cend())
        return std::nullopt;
    return *it;
}

TimeZoneChoice prepareTimeZoneChoice(const TimeZones &zones, const QString &timeZone)
{
    TimeZoneChoice choice;
    choice.TimeZone = timeZone;
    if (choice.TimeZone.isEmpty())
    {
        // With no record of this Std name the text stays as it is, matches no entry below, and the
        // first entry is chosen instead.
        choice.TimeZone = defaultTimeZoneStd();
        choice.logLines.append(QStringLiteral("System Time Zone Standard Name = ") + choice.TimeZone);
        for (const TimeZoneRecord &zone : zones)
        {
            if (zone.Std == choice.TimeZone)
            {
                choice.TimeZone = zone.Display;
                choice.logLines.append(QStringLiteral("System Time Zone Display Name = ") + choice.TimeZone);
            }
        }
    }
    for (const TimeZoneRecord &zone : zones)
        choice.names.append(zone.Display);
    SortTimeZoneNames(choice.names);
    // The position is looked up after sorting, since it must be an index into the sorted list. An
    // unknown name gives -1 and becomes 0, which is also the value for an empty list, so the names
    // must be checked before using it.
    const qsizetype last = choice.names.lastIndexOf(choice.TimeZone);
    choice.selected = last < 0 ? 0 : int(last);
    // Selecting the entry runs the list's click, so a saved zone that no
    // longer exists is replaced.
    if (!choice.names.isEmpty())
        clickTimeZone(zones, choice.names.at(choice.selected), choice.TimeZone);
    return choice;
}

std::optional<StartTimeZone> startTimeZoneAlone(const QString &timeZone, int year)
{
    StartTimeZone start;
    if (timeZone.isEmpty())
    {
        start.logLines.append(QStringLiteral("System Time Zone Standard Name = ") + defaultTimeZoneStd());
        const std::optional<TimeZoneRecord> record = recordAlone(defaultTimeZoneStd(), year);
        if (!record)
            return std::nullopt;
        start.TimeZone = record->Display;
        start.logLines.append(QStringLiteral("System Time Zone Display Name = ") + record->Display);
        start.selected = *record;
        return start;
    }
    // "(GMT+hh:mm) " and the Windows id, with the city in parentheses after
    // it, when there is one; some ids have parentheses of their own
    // ("Pacific Standard Time (Mexico)").
    const QString named = timeZone.mid(offsetText(0).size() + 1);
    for (const QString &stdName : {named, named.left(named.lastIndexOf(QStringLiteral(" (")))})
    {
        const std::optional<TimeZoneRecord> record = recordAlone(stdName, year);
        if (record && record->Display == timeZone)
        {
            start.TimeZone = timeZone;
            start.selected = *record;
            return start;
        }
    }
    return std::nullopt;
}

std::optional<TimeZoneRecord> clickTimeZone(const TimeZones &zones, const QString &shown, QString &timeZone)
{
    std::optional<TimeZoneRecord> chosen = findTimeZoneByDisplay(zones, shown);
    // Without a match timeZone keeps its old text and the empty result tells the caller so.
    if (chosen)
        timeZone = chosen->Display;
    return chosen;
}
