// The lookup through which a replaced engine routine reaches the library's own.
#include <bctoolbox/port.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "core/engine/engine_patches.h"
#include "core/engine/library_routine.h"

TEST(LibraryRoutine, FindsTheLibrarysOwnAndNotesAMissingOneOnce)
{
    // Links the replacements in, as every program does.
    EnginePatches::setLocalAddressTarget("127.0.0.1");
    LibraryRoutines::takeMissing(); // whatever the process looked up before

    // Past the program's replacement: the library's routine, never the
    // replacement itself (which would call itself for ever).
    void *own = findLibraryRoutine("bctbx_get_local_ip_for");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "bctbx_get_local_ip_for"), reinterpret_cast<void *>(&bctbx_get_local_ip_for));
    EXPECT_NE(own, reinterpret_cast<void *>(&bctbx_get_local_ip_for));

    using Routine = int (*)(int);
    EXPECT_EQ(libraryRoutine<Routine>("kalimbara_no_such_routine"), nullptr);
    EXPECT_EQ(libraryRoutine<Routine>("kalimbara_no_such_routine"), nullptr);
    EXPECT_EQ(LibraryRoutines::takeMissing(), std::vector<std::string>{"kalimbara_no_such_routine"});
    EXPECT_TRUE(LibraryRoutines::takeMissing().empty());
    EXPECT_EQ(libraryRoutine<Routine>("kalimbara_no_such_routine"), nullptr);
    EXPECT_TRUE(LibraryRoutines::takeMissing().empty()) << "told once in the process's life";
}
