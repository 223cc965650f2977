#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The time zone choice of the History page and the conversion of the service's
// UTC times into it. The records have the shape of the Windows time zone data,
// built here from the system time zone database, and the conversion works on
// the records alone, the way the program always has (so a zone converts the
// same whatever the database says about other years).

// A transition moment in the layout of the Windows SYSTEMTIME. With wYear 0 it
// is a yearly rule: the wDay-th (5 = last) weekday wDayOfWeek (0 = Sunday) of
// wMonth; otherwise the date wMonth/wDay. wMonth 0 in a DaylightDate: no
// daylight saving time.
struct SystemTime
{
    quint16 wYear = 0;
    quint16 wMonth = 0;
    quint16 wDayOfWeek = 0;
    quint16 wDay = 0;
    quint16 wHour = 0;
    quint16 wMinute = 0;
    quint16 wSecond = 0;
    quint16 wMilliseconds = 0;

    friend bool operator==(const SystemTime &, const SystemTime &) = default;
};

// One time zone. Biases in minutes: UTC = local standard time + Bias, and
// + DaylightBias more in daylight saving time. The transition times are the
// clock times just before each change.
struct TimeZoneRecord
{
    qint32 Bias = 0;
    qint32 StandardBias = 0; // kept for the record's shape; always 0 here
    qint32 DaylightBias = 0;
    SystemTime StandardDate;
    SystemTime DaylightDate;
    QString Display; // "(GMT+05:30) India Standard Time (Calcutta)"; what TIME_ZONE stores
    QString Std;     // the Windows zone id, such as "GMT Standard Time"
    QString Dlt;     // the daylight name, Std with "Daylight" for "Standard"
    QString MapID;   // always empty: no map here

    friend bool operator==(const TimeZoneRecord &, const TimeZoneRecord &) = default;
};

// One record per Windows zone id, in the order the Windows registry lists them
// (by Std, letter case ignored). The caller owns it.
using TimeZones = QList<TimeZoneRecord>;

// The Std name the first run starts from.
inline QString defaultTimeZoneStd()
{
    return QStringLiteral("GMT Standard Time");
}

// Every zone and alias name the system database knows.
QList<QByteArray> systemTimeZoneIds();

// Fills zones from the system database with the rules of the current year.
// False, with zones empty, when there is no zone data at all (error 4077).
bool EnumTimeZones(TimeZones &zones);
// The same from the given IANA ids (aliases are resolved through the system
// database) with the rules of year. Ids of no known Windows zone are left out.
bool EnumTimeZones(TimeZones &zones, const QList<QByteArray> &ianaIds, int year);

// Sorts display names by their whole hours from GMT, read from characters 5 to
// 10 as the program always has ("(GMT-03:30)" has key -3, "(GMT)" key 0);
// names of equal key keep their order.
void SortTimeZoneNames(QStringList &names);

// The date of the n-th (5 = last) weekday (0 = Sunday) of a month; an invalid
// date when the month has no such weekday (a rule of no real zone).
QDate NthWeekdayOfMonth(int year, int month, int weekday, int n);

// Whether the wall clock time local is in the zone's daylight saving time; a
// time equal to a transition is not. Reads local's date and time as they are.
bool IsDaylightTime(const QDateTime &local, const TimeZoneRecord &zone);

// The wall clock time in zone of the instant utc. The result carries the offset
// it applied, so its date() and time() are the zone's clock.
QDateTime UtcToLocal(const QDateTime &utc, const TimeZoneRecord &zone);

// The first record with that Display (the choice in the list) or that Std.
std::optional<TimeZoneRecord> findTimeZoneByDisplay(const TimeZones &zones, const QString &display);
std::optional<TimeZoneRecord> findTimeZoneByStd(const TimeZones &zones, const QString &stdName);

// What the History page's list starts with, given the TIME_ZONE setting.
struct TimeZoneChoice
{
    QString TimeZone;     // the setting after the selection: the selected entry's name
    QStringList names;    // the sorted display names, the list's entries
    int selected = 0;     // the entry to select: the last equal to TimeZone, else 0
    QStringList logLines; // the diagnostic lines to write, in order
};
TimeZoneChoice prepareTimeZoneChoice(const TimeZones &zones, const QString &timeZone);

// What the start needs of the zones, taken from the saved choice's own zone
// alone: building every zone costs about a third of a megabyte for good (Qt
// keeps each zone it has read), which the History page's list needs only once
// it is opened. TIME_ZONE after the selection, the zone selected and the
// diagnostic lines, exactly as prepareTimeZoneChoice over EnumTimeZones' list
// gives them; none when only that list can tell (the saved zone is gone or
// has moved, the default zone is missing, no zone data at all).
struct StartTimeZone
{
    QString TimeZone;
    TimeZoneRecord selected; // tzSelected
    QStringList logLines;
};
std::optional<StartTimeZone> startTimeZoneAlone(const QString &timeZone, int year);

// The click of the list: the first zone whose name is the one shown becomes
// TIME_ZONE and is given back (tzSelected); none matching changes nothing.
std::optional<TimeZoneRecord> clickTimeZone(const TimeZones &zones, const QString &shown, QString &timeZone);
