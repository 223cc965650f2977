#include "core/engine/engine_thread.h"

#include <exception>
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
    std::exception_ptr failure;
    {
        std::lock_guard lock(m_mutex);
        m_routines.emplace_back([&] {
            // A failure goes back to the caller; the engine's thread goes on.
            // It is kept here and handed over once the catch has ended, so the
            // caller holds the last reference and frees it on its own thread.
            try
            {
                work();
            }
            catch (...)
            {
                failure = std::current_exception();
            }
            done.set_value();
        });
        m_wakeRequested = true;
        if (m_loop.interrupt)
            m_loop.interrupt();
        // Under the lock: once it is released the routine may run and the
        // thread be stopped and destroyed, this condition variable with it.
        m_wake.notify_all();
    }
    done.get_future().get();
    if (failure)
        std::rethrow_exception(failure);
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
