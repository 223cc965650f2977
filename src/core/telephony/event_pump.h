#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>

class VoiceEngine;

// Hands the engine's events on, one after the other, in order. The engine's
// notice that an event is waiting hands on at once everything queued by then
// (a 200 OK that arrives with its 180 is shown with it, not a tick later);
// while events keep coming a 10 ms tick takes what is left. A tick or a
// notice takes at most maxEventsPerTick, so a flood leaves the window its
// turn. With none queued the timer stops and the pump sleeps until the
// engine's next notice.
//
// Events are taken from the engine one at a time: a handler that opens a
// modal wait lets the nested ticks take the next ones, still in order. The
// handler never runs inside the timer's own slot: a modal wait that it opens
// would stop the timer (Qt does not fire a timer again while its slot runs),
// so each tick is queued and the slot returns first.
class EventPump final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EventPump)

public:
    using Handler = std::function<void(int code, int cause)>;

    explicit EventPump(VoiceEngine &engine, QObject *parent = nullptr);
    ~EventPump() override;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Where a failure inside the handler is written (the diagnostic log).
    void setFailureLog(std::function<void(const QString &)> write) { m_writeFailure = std::move(write); }
    void start();
    void stop();
    bool isRunning() const { return m_running; }
    // True while events are being taken every 10 ms; false while asleep.
    bool isTicking() const { return m_timer.isActive(); }

    // One tick: hands on the queued events, up to maxEventsPerTick; finding
    // none sends the pump to sleep.
    void tick();

    static constexpr int intervalMs = 10;
    static constexpr int maxEventsPerTick = 32;

private:
    void wake();
    // Takes one event and hands it on; false when none was queued.
    bool handOnOne();

    VoiceEngine &m_engine;
    QTimer m_timer;
    Handler m_handler;
    std::function<void(const QString &)> m_writeFailure;
    bool m_running = false;
    std::atomic<bool> m_wakePosted{false};
};
