#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

// A 10 ms timer on this thread from construction on: how long it ever waited
// beyond its time is how long the thread's event loop did not run, what a
// window on the thread would have gone without.
class EventLoopProbe final
{
public:
    EventLoopProbe()
    {
        m_clock.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_worstNs = std::max(m_worstNs, now - m_lastNs - periodNs);
            m_lastNs = now;
        });
        m_timer.start(int(periodNs / 1'000'000));
    }
    Q_DISABLE_COPY_MOVE(EventLoopProbe)

    // Up to now, the wait since the last tick included.
    double worstLatenessMs() const
    {
        return double(std::max(m_worstNs, m_clock.nsecsElapsed() - m_lastNs - periodNs)) / 1e6;
    }
    double elapsedMs() const { return double(m_clock.nsecsElapsed()) / 1e6; }

private:
    static constexpr qint64 periodNs = 10'000'000;
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_lastNs = 0;
    qint64 m_worstNs = 0;
};
