/*
 * Counts call seconds with a repeating timer. Each tick raises the counter, reads the label's text
 * back from the view and shows the time that follows it, so the displayed time is kept only in the
 * label.
 */
#include "core/telephony/call_clock.h"

#include <QStringList>

#include "core/state/call_state.h"
#include "core/telephony/telephony_views.h"

QString nextClockText(const QString &current)
{
    const QStringList parts = current.trimmed().split(u':');
    // A missing or unreadable part counts as 0, so an empty label becomes "00:00:01".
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
    // Pads but never cuts: hour 100 shows as "100:00:00".
    auto two = [](int value) { return QString::number(value).rightJustified(2, u'0'); };
    return two(hours) + u':' + two(minutes) + u':' + two(seconds);
}

CallClock::CallClock(CallState &call, CallView &view)
    : m_call(call)
    , m_view(view)
{
    setTimings(tickMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
}

void CallClock::setTimings(int secondMs)
{
    m_timer.setInterval(secondMs);
}

void CallClock::start()
{
    // Starting a timer that already runs begins its interval anew.
    m_timer.start();
}

void CallClock::stop()
{
    m_timer.stop();
}

void CallClock::tick()
{
    ++m_call.intCallSeconds;
    m_view.showCallDuration(nextClockText(m_view.callDurationText()));
}
