#include "telephony/event_pump.h"

#include <limits>

#include "telephony/voice_engine.h"

EventPump::EventPump(VoiceEngine &engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{
    m_timer.setInterval(intervalMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &EventPump::tick);
}

void EventPump::start()
{
    m_timer.start();
}

void EventPump::stop()
{
    m_timer.stop();
}

void EventPump::tick()
{
    int code = 0;
    int cause = 0;
    if (!m_engine.GetLastEvent(code, cause))
        return;
    // Codes and causes are 16-bit to the state machine; one that does not fit is dropped.
    constexpr int low = std::numeric_limits<qint16>::min();
    constexpr int high = std::numeric_limits<qint16>::max();
    if (code < low || code > high || cause < low || cause > high)
        return;
    if (!m_handler)
        return;
    // A failure inside the handling never stops the pump.
    try
    {
        m_handler(code, cause);
    }
    catch (...)
    {
    }
}
