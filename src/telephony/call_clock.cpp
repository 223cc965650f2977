/*
 * Parses the clock text, adds one second with carry and formats it again, keeping no state between
 * calls.
 */
#include "telephony/call_clock.h"

#include <QStringList>

QString NextClockText(const QString &current)
{
    const QStringList parts = current.trimmed().split(u':');
    // A missing or non-numeric part counts as 0, so an empty text gives "00:00:01".
    int hours = parts.value(0).toInt();
    int minutes = parts.value(1).toInt();
    int seconds = parts.value(2).toInt();
    if (seconds == 59)
    {
        seconds = 0;
        if (minutes == 59)
        {
            minutes = 0;
            ++hours;
        }
        else
        {
            ++minutes;
        }
    }
    else
    {
        ++seconds;
    }
    // Two digits are a minimum: "99:59:59" becomes "100:00:00".
    auto two = [](int value) { return QString::number(value).rightJustified(2, u'0'); };
    return two(hours) + u':' + two(minutes) + u':' + two(seconds);
}
