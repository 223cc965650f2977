#pragma once

#include <dlfcn.h>

// The engine library's own routine of that name, for a replacement defined in
// the program that hands on to it; null when no library has one.
template <typename Routine> Routine libraryRoutine(const char *name)
{
    return reinterpret_cast<Routine>(dlsym(RTLD_NEXT, name));
}
