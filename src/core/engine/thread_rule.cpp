/*
 * Logs the first wrong-thread call of each routine and passes each such call to the handler, if
 * one is set.
 */
#include "core/engine/thread_rule.h"

#include <QtGlobal>
#include <mutex>
#include <set>
#include <string>

namespace
{
    struct Breaches
    {
        std::mutex mutex;
        std::set<std::string> reported;
        ThreadRule::BreachHandler handler;
    };

    Breaches &breaches()
    {
        static Breaches instance;
        return instance;
    }
}

void ThreadRule::breach(const char *routine, const char *thread)
{
    Breaches &all = breaches();
    BreachHandler handler;
    {
        std::lock_guard lock(all.mutex);
        // Once per routine: a poll on the wrong thread would otherwise fill the terminal.
        if (all.reported.insert(routine).second)
            qCritical("%s called outside the %s thread: refused", routine, thread);
        // Copied under the lock but run after it, so a handler can call setBreachHandler or cause
        // a breach itself without waiting on its own lock.
        handler = all.handler;
    }
    if (handler)
        handler(routine, thread);
}

ThreadRule::BreachHandler ThreadRule::setBreachHandler(BreachHandler handler)
{
    Breaches &all = breaches();
    std::lock_guard lock(all.mutex);
    // After the swap the parameter holds the former handler, ready to be returned.
    std::swap(all.handler, handler);
    return handler;
}
