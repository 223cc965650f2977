#include "core/telephony/event_pump.h"

#include <QMetaObject>
#include <exception>
#include <limits>

#include "core/engine/voice_engine.h"

EventPump::EventPump(VoiceEngine &engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{
    m_timer.setInterval(intervalMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_running)
                    tick();
            },
            Qt::QueuedConnection);
    });
}

EventPump::~EventPump()
{
    stop();
}

void EventPump::start()
{
    m_running = true;
    // Called on the engine's thread: only a queued call crosses over.
    m_engine.setEventNotifier([this] {
        if (!m_wakePosted.exchange(true))
            QMetaObject::invokeMethod(this, &EventPump::wake, Qt::QueuedConnection);
    });
    m_timer.start();
}

void EventPump::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_engine.setEventNotifier({});
    m_timer.stop();
}

void EventPump::wake()
{
    m_wakePosted = false;
    if (!m_running)
        return;
    // What the engine just queued is handed on now, not at the next tick.
    if (!m_timer.isActive())
        m_timer.start();
    tick();
}

void EventPump::tick()
{
    const bool running = m_running;
    for (int handed = 0; handed < maxEventsPerTick; ++handed)
    {
        // A handler's modal wait may have stopped the pump meanwhile.
        if (running && !m_running)
            return;
        if (!handOnOne())
        {
            m_timer.stop();
            return;
        }
    }
    // More are waiting: the next tick takes them, even if a nested tick
    // found the queue empty meanwhile and stopped the timer.
    if (m_running && !m_timer.isActive())
        m_timer.start();
}

bool EventPump::handOnOne()
{
    int code = 0;
    int cause = 0;
    if (!m_engine.GetLastEvent(code, cause))
        return false;
    // Codes and causes are 16-bit to the state machine; one that does not fit is dropped.
    constexpr int low = std::numeric_limits<qint16>::min();
    constexpr int high = std::numeric_limits<qint16>::max();
    if (code < low || code > high || cause < low || cause > high)
        return true;
    if (!m_handler)
        return true;
    // A failure inside the handling never stops the pump; it is logged.
    QString failure;
    try
    {
        m_handler(code, cause);
        return true;
    }
    catch (const std::exception &error)
    {
        failure = QString::fromLocal8Bit(error.what());
    }
    catch (...)
    {
        failure = QStringLiteral("unknown failure");
    }
    const QString line = QStringLiteral("Event %1 (cause %2) not handled: %3").arg(code).arg(cause).arg(failure);
    qWarning("%s", qPrintable(line));
    if (m_writeFailure)
        m_writeFailure(line);
    return true;
}
