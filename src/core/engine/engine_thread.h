#pragma once

#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A thread of its own for a SIP engine: routines handed to run() are carried
// out there one after the other, and between them the thread runs the
// engine's own loop. So a blocking request or a modal wait on the caller's
// thread never stalls SIP, and the engine is only ever touched from one thread.
class EngineThread final
{
public:
    // One pass of the engine's work, waiting at most until the engine's next
    // deadline; it must come back promptly once interrupt() was called.
    struct Loop
    {
        std::function<void()> pass;
        std::function<void()> interrupt; // called from any thread
    };

    EngineThread();
    ~EngineThread();
    Q_DISABLE_COPY_MOVE(EngineThread)

    // Carries out `work` on the engine's thread and returns when it is done.
    // Called on that thread (from inside a routine or a callback) it runs at once.
    void run(const std::function<void()> &work);

    // Set from the engine's thread; an empty loop makes the thread wait for
    // routines only.
    void setLoop(Loop loop);

    // Inside a pass: true when a routine is waiting, so the pass should not sleep.
    bool takeWakeRequest() { return m_wakeRequested.exchange(false); }

    bool onThread() const { return std::this_thread::get_id() == m_thread.get_id(); }
    std::thread::id id() const { return m_thread.get_id(); }

private:
    void main();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_routines;
    Loop m_loop;
    bool m_quit = false;
    std::atomic<bool> m_wakeRequested{false};
    std::thread m_thread;
};
