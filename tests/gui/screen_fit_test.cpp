// The windows on a small screen at 150 % (the offscreen screen of 800 x 800
// pixels scaled by 1.5: 533 x 533 logical pixels): each window is placed
// inside the usable area; one taller than it starts at its top, with its
// caption pictures on the screen.
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include "gui/chrome/window_placement.h"
#include "gui/main_window/main_window.h"
#include "gui/startup/login_form.h"
#include "support/program_on_operator.h"
#include "test_support.h"

TEST(ScreenFit, PlacesCentredThenInsideTheUsableArea)
{
    const QRect usable(0, 30, 800, 570);
    const struct
    {
        QRect over;
        QSize size;
        QPoint placed;
    } cases[] = {
        {usable, QSize(200, 100), QPoint(300, 265)},                    // centred on the screen
        {QRect(700, 500, 100, 100), QSize(200, 100), QPoint(600, 500)}, // pushed back from the right
        {QRect(-50, 0, 100, 100), QSize(200, 100), QPoint(0, 30)},      // and from the left and top
        {usable, QSize(900, 700), QPoint(0, 30)},                       // larger: from the top left
    };
    for (const auto &c : cases)
        EXPECT_EQ(keptOnScreen(c.over, c.size, usable), c.placed) << c.over.x() << "," << c.over.y();
}

TEST(ScreenFit, TheMainWindowTallerThanTheScreenStartsAtItsTop)
{
    // QT_SCALE_FACTOR=1.5 from the test's environment (tests/gui/CMakeLists.txt).
    ASSERT_DOUBLE_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.5);
    ProgramOnOperator<> started;
    ASSERT_NO_FATAL_FAILURE(started.requireOperatorWithoutBus());
    started.freshState();
    ASSERT_NO_FATAL_FAILURE(started.startToLogin());
    Program &program = *started.program;

    const QRect usable = QGuiApplication::primaryScreen()->availableGeometry();
    MainWindow &main = *program.mainWindow();
    main.show();
    ASSERT_GT(main.height(), usable.height()) << "the case this test is about";
    EXPECT_EQ(main.frameGeometry().top(), usable.top());
    EXPECT_GE(main.frameGeometry().left(), usable.left());
    for (QWidget *picture : {main.findChild<QWidget *>(QStringLiteral("Picture40")),
                             main.findChild<QWidget *>(QStringLiteral("Picture41"))})
    {
        ASSERT_NE(picture, nullptr);
        const QRect onScreen(picture->mapToGlobal(QPoint(0, 0)), picture->size());
        EXPECT_TRUE(usable.contains(onScreen)) << picture->objectName().toStdString();
    }
    for (QWidget *window : std::initializer_list<QWidget *>{program.loginForm()})
        EXPECT_TRUE(usable.contains(window->frameGeometry())) << window->objectName().toStdString();
}
