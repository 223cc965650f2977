#include <QApplication>
#include <gtest/gtest.h>

#include "core/engine/thread_rule.h"

int main(int argc, char **argv)
{
    // Windows are real but drawn off screen unless a display is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    // A routine called on the wrong thread fails the test that called it.
    ThreadRule::setBreachHandler([](const char *routine, const char *thread) {
        ADD_FAILURE() << routine << " called outside the " << thread << " thread";
    });
    return RUN_ALL_TESTS();
}
