#include "core/engine/library_routine.h"

#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <set>
#include <utility>

namespace
{
    // Process-wide by nature: the replacements that look up have no other way in.
    struct Missing
    {
        std::mutex mutex;
        std::set<std::string> noted;
        std::vector<std::string> untold;
        // Read on every pass of the engine: no lock while nothing is missing.
        std::atomic<bool> anyUntold{false};
    };

    Missing &missing()
    {
        static Missing state;
        return state;
    }
}

void *findLibraryRoutine(const char *name)
{
    void *routine = dlsym(RTLD_NEXT, name);
    if (!routine)
    {
        Missing &state = missing();
        std::lock_guard lock(state.mutex);
        if (state.noted.insert(name).second)
        {
            state.untold.emplace_back(name);
            state.anyUntold.store(true, std::memory_order_release);
        }
    }
    return routine;
}

namespace LibraryRoutines
{
    std::vector<std::string> takeMissing()
    {
        Missing &state = missing();
        if (!state.anyUntold.load(std::memory_order_acquire))
            return {};
        std::lock_guard lock(state.mutex);
        state.anyUntold.store(false, std::memory_order_relaxed);
        return std::exchange(state.untold, {});
    }
}
