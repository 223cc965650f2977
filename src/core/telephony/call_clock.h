#pragma once

#include <QString>
#include <QTimer>

class CallView;
struct CallState;

// The call clock's next display: the text of the duration label one second
// later ("00:00:59" -> "00:01:00", "00:59:59" -> "01:00:00"); hours do not wrap.
QString nextClockText(const QString &current);

// CallTimer: counts the seconds of a connected call into intCallSeconds and
// every second shows the next time after the one the panel shows, so a panel
// filled again with "00:00:00" counts from zero while the seconds go on.
class CallClock final
{
public:
    CallClock(CallState &call, CallView &view);
    Q_DISABLE_COPY_MOVE(CallClock)

    static constexpr int tickMs = 1000;

    // The time one counted second takes (tickMs); tests shorten it.
    void setTimings(int secondMs);

    void start();
    void stop();
    bool isRunning() const { return m_timer.isActive(); }

private:
    void tick();

    CallState &m_call;
    CallView &m_view;
    QTimer m_timer;
};
