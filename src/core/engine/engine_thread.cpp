#include "core/engine/engine_thread.h"

#include <future>

EngineThread::EngineThread()
    : m_thread([this] { main(); })
{
}

EngineThread::~EngineThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_wakeRequested = true;
        if (m_loop.interrupt)
            m_loop.interrupt();
    }
    m_wake.notify_all();
    m_thread.join();
}

void EngineThread::run(const std::function<void()> &work)
{
    if (onThread())
    {
        work();
        return;
    }
    std::promise<void> done;
    {
        std::lock_guard lock(m_mutex);
        m_routines.emplace_back([&] {
            // A failure goes back to the caller; the engine's thread goes on.
            try
            {
                work();
                done.set_value();
            }
            catch (...)
            {
                done.set_exception(std::current_exception());
            }
        });
        m_wakeRequested = true;
        if (m_loop.interrupt)
            m_loop.interrupt();
    }
    m_wake.notify_all();
    done.get_future().get();
}

void EngineThread::setLoop(Loop loop)
{
    std::lock_guard lock(m_mutex);
    m_loop = std::move(loop);
}

void EngineThread::main()
{
    std::unique_lock lock(m_mutex);
    for (;;)
    {
        if (m_routines.empty() && !m_quit)
        {
            if (m_loop.pass)
            {
                const std::function<void()> pass = m_loop.pass;
                lock.unlock();
                pass();
                lock.lock();
            }
            else
            {
                m_wake.wait(lock, [this] { return m_quit || !m_routines.empty(); });
            }
        }
        if (m_routines.empty())
        {
            if (m_quit)
                return;
            continue;
        }
        m_wakeRequested = false;
        std::deque<std::function<void()>> routines;
        routines.swap(m_routines);
        lock.unlock();
        for (const auto &routine : routines)
            routine();
        lock.lock();
    }
}
