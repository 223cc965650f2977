#include <QCoreApplication>
#include <gtest/gtest.h>

#include "core/engine/thread_rule.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    // A routine called on the wrong thread fails the test that called it.
    ThreadRule::setBreachHandler([](const char *routine, const char *thread) {
        ADD_FAILURE() << routine << " called outside the " << thread << " thread";
    });
    return RUN_ALL_TESTS();
}
