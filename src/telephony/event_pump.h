#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class VoiceEngine;

// Polls the engine every 10 ms and hands each event on; at most one event
// per tick, so events queue in the engine between ticks.
class EventPump final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EventPump)

public:
    using Handler = std::function<void(int code, int cause)>;

    explicit EventPump(VoiceEngine &engine, QObject *parent = nullptr);

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    void start();
    void stop();
    bool isRunning() const { return m_timer.isActive(); }

    // One tick: takes one event, if any, and hands it on.
    void tick();

    static constexpr int intervalMs = 10;

private:
    VoiceEngine &m_engine;
    QTimer m_timer;
    Handler m_handler;
};
