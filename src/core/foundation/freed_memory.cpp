#include "core/foundation/freed_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void returnFreedMemory()
{
#if defined(__GLIBC__)
    // Every arena, not only the window thread's: the engine's thread has one.
    malloc_trim(0);
#endif
}
