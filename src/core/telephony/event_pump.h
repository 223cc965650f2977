#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>

class VoiceEngine;

// Takes the engine's events every 10 ms and hands each on; at most one event
// per tick, so events queue in the engine between ticks. With none queued the
// pump sleeps until the engine says that one is waiting.
//
// The handler never runs inside the timer's own slot: a modal wait that it
// opens would stop the timer (Qt does not fire a timer again while its slot
// runs), so each tick is queued and the slot returns first.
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

    // One tick: takes one event, if any, and hands it on; none sends the pump
    // to sleep.
    void tick();

    static constexpr int intervalMs = 10;

private:
    void wake();

    VoiceEngine &m_engine;
    QTimer m_timer;
    Handler m_handler;
    std::function<void(const QString &)> m_writeFailure;
    bool m_running = false;
    std::atomic<bool> m_wakePosted{false};
};
