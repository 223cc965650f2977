#pragma once

#include <QString>
#include <QTimer>

class CallView;
struct CallState;

// The call clock's next display: the text of the duration label one second
// later ("00:00:59" -> "00:01:00", "00:59:59" -> "01:00:00"); hours do not wrap.
QString nextClockText(const QString &current);

// CallTimer: counts the seconds of a connected call into intCallSeconds and
// shows the running time on the call panel every second.
class CallClock final
{
public:
    CallClock(CallState &call, CallView &view);
    Q_DISABLE_COPY_MOVE(CallClock)

    // From "00:00:00" (the panel shows it already).
    void start();
    void stop();
    bool isRunning() const { return m_timer.isActive(); }

private:
    void tick();

    CallState &m_call;
    CallView &m_view;
    QTimer m_timer;
    QString m_text;
};
