#pragma once

#include <functional>
#include <thread>

// The engine's thread rules, checked in every build: the program is built
// without Q_ASSERT, and a routine run on the wrong thread races on liblinphone
// or on the engine's queue without a visible fault. A routine that finds
// itself on the wrong thread refuses (does nothing and answers "none"), which
// keeps the program and the call going; the first breach of each routine is
// written to stderr, the only log every thread may write. Tests turn every
// breach into a failure (setBreachHandler).
namespace ThreadRule
{
    // routine: what was called; thread: the thread it belongs to.
    using BreachHandler = std::function<void(const char *routine, const char *thread)>;

    // Reports a call of `routine` outside `thread`; the caller then refuses.
    void breach(const char *routine, const char *thread);

    // True on `owner`; otherwise reports the breach.
    inline bool holds(std::thread::id owner, const char *routine, const char *thread)
    {
        if (std::this_thread::get_id() == owner) [[likely]]
            return true;
        breach(routine, thread);
        return false;
    }

    // Process-wide, called on the breaching thread after the line is written;
    // returns the handler it replaces.
    BreachHandler setBreachHandler(BreachHandler handler);
}
