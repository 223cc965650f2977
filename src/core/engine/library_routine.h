#pragma once

#include <string>
#include <vector>

// The engine library's own routine of that name, for a replacement defined in
// the program that hands on to it; null when no library has one. That happens
// only with a release whose internals differ from the ones the replacements
// were written for (cmake/EngineLibraries.cmake refuses to build against
// one): the replacement then does nothing of its own, the library keeps its
// own routine under whatever name it now has, and the name is noted once for
// the engine's log.
void *findLibraryRoutine(const char *name);

template <typename Routine> Routine libraryRoutine(const char *name)
{
    return reinterpret_cast<Routine>(findLibraryRoutine(name));
}

namespace LibraryRoutines
{
    // The names looked for and not found since the last call, each once in
    // the process's life.
    std::vector<std::string> takeMissing();
}
