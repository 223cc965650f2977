#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "qt_printers.h"
#include "gui/chrome/twips.h"
#include "gui/chrome/chrome_pictures.h"
#include "gui/chrome/window_chrome.h"
#include "test_support.h"

// Alpha is not printed, so two colours that differ only in alpha fail the comparison yet read the
// same in the message.
static void PrintTo(const QColor &colour, std::ostream *out)
{
    *out << "rgb(" << colour.red() << ',' << colour.green() << ',' << colour.blue() << ')';
}

namespace
{
    // Events as the window system would deliver them: positions on the screen,
    // each target's own coordinates worked out from them.
    void sendMouse(QWidget *target, QEvent::Type type, const QPoint &global, Qt::MouseButton button,
                   Qt::MouseButtons buttons)
    {
        // Mapped at the moment of sending: once a drag has moved the window, the same screen point
        // gives other local coordinates, just as with real events.
        const QPointF local = target->mapFromGlobal(QPointF(global));
        const QPointF scene = target->window()->mapFromGlobal(QPointF(global));
        QMouseEvent event(type, local, scene, QPointF(global), button, buttons, Qt::NoModifier);
        // sendEvent runs the handlers before it returns and does not take ownership, so the event
        // can live on the stack.
        QCoreApplication::sendEvent(target, &event);
    }

    // Qt counts the button just pressed among the held buttons, so it is passed in both places.
    void press(QWidget *target, const QPoint &global, Qt::MouseButton button = Qt::LeftButton)
    {
        sendMouse(target, QEvent::MouseButtonPress, global, button, button);
    }

    // A move is caused by no button; what is held travels only in the second set, which is what a
    // drag has to look at.
    void moveTo(QWidget *target, const QPoint &global, Qt::MouseButtons held = Qt::LeftButton)
    {
        sendMouse(target, QEvent::MouseMove, global, Qt::NoButton, held);
    }

    // By the time of a release the button is no longer held, so the held set is empty here.
    void release(QWidget *target, const QPoint &global, Qt::MouseButton button = Qt::LeftButton)
    {
        sendMouse(target, QEvent::MouseButtonRelease, global, button, Qt::NoButton);
    }

    void click(QWidget *target)
    {
        const QPoint centre = target->mapToGlobal(target->rect().center());
        press(target, centre);
        release(target, centre);
    }

    QColor pixelAt(const QImage &image, int x, int y)
    {
        return image.pixelColor(x, y);
    }

    // A form as the program's windows are made: a logo that drags, a label
    // that does not, the minimise and close pictures.
    struct Form
    {
        Form()
        {
            // 5445 by 1335 twips at 15 twips a pixel makes a window of 363 by 89 pixels.
            window.resize(Twips::toPixels(QSize(5445, 1335)));
            logo = new QLabel(&window);
            // In pixels the logo starts at (8, 8) and is 89 by 37, which leaves the top left
            // corner bare; the drag tests press there at (3, 3).
            logo->setGeometry(Twips::toPixels(120, 120, 1335, 560));
            logo->setPixmap(ChromePictures::brandLogo(logo->size()));
            label = new QLabel(QStringLiteral("Initializing"), &window);
            label->setGeometry(Twips::toPixels(165, 840, 4455, 375));
            chrome = new WindowChrome(&window);
            // The window and the logo are registered and the label is not, so a test can tell a
            // chosen surface from one that is merely a child.
            chrome->addDragSurface(&window);
            chrome->addDragSurface(logo);
            chrome->addCaptionPictures();
            // Placed away from the screen's origin so that drags to the left or upwards keep
            // positive coordinates.
            window.move(200, 150);
            window.show();
        }

        QPoint topLeft() const { return window.frameGeometry().topLeft(); }

        // The labels are children of this window and are deleted with it, so the pointers below
        // are good only while the Form lives.
        QWidget window;
        QLabel *logo;
        QLabel *label;
        WindowChrome *chrome;
    };
}

// Whole-number cases go through both the double and the int overload. The cases near a half fix
// the rounding: 7 / 15 is 0.47 and gives 0, 8 / 15 is 0.53 and gives 1, and -8 gives -1, so
// negative values round to the nearest as well.
TEST(Twips, ConvertsTheFormsMeasuresToPixels)
{
    struct Case
    {
        double twips;
        int pixels;
    };
    // 15 twips a pixel, rounded to the nearest; the sizes are the forms' own.
    const Case cases[] = {
        {0, 0},      {15, 1},      {7, 0},       {8, 1},      {-15, -1},  {-8, -1},  {4245, 283}, {2235, 149},
        {1100, 73},  {815, 54},    {375, 25},    {590, 39},   {320, 21},  {20, 1},   {585, 39},   {7275, 485},
        {1572.5, 105}, {1455, 97}, {3855, 257},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(Twips::toPixels(c.twips), c.pixels) << c.twips << " twips";
        // The cast would cut 1572.5 to 1572, so a fractional case is tried only with the double
        // overload.
        if (c.twips == static_cast<int>(c.twips))
        {
            EXPECT_EQ(Twips::toPixels(static_cast<int>(c.twips)), c.pixels) << c.twips << " twips";
        }
    }
    EXPECT_EQ(Twips::fromPixels(283), 4245);
    // Pixels to twips and back is exact, since -37 becomes -555 and then -37 again. The other
    // direction can lose a remainder.
    EXPECT_EQ(Twips::toPixels(Twips::fromPixels(-37)), -37);
}

TEST(Twips, ConvertsEachEdgeOfARectangleOnItsOwn)
{
    struct Case
    {
        QRect twips;
        QRect pixels;
    };
    // In the last case x is 4840 / 15 = 322.7, so 323, and the width is 590 / 15 = 39.3, so 39.
    // Going by the right edge, 4840 + 590 - 1 = 5429 rounds to 362, and 362 - 323 + 1 would be 40.
    const Case cases[] = {
        {QRect(195, 840, 3855, 815), QRect(13, 56, 257, 54)},
        {QRect(840, 1740, 1100, 375), QRect(56, 116, 73, 25)},
        {QRect(2160, 1740, 1100, 375), QRect(144, 116, 73, 25)},
        // Converting the right edge instead of the width would give 40 here.
        {QRect(4840, 20, 590, 320), QRect(323, 1, 39, 21)},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(Twips::toPixels(c.twips), c.pixels);
        // The overload taking four numbers has to agree with the one taking a rectangle, since
        // both are used for placing controls.
        EXPECT_EQ(Twips::toPixels(c.twips.x(), c.twips.y(), c.twips.width(), c.twips.height()), c.pixels);
    }
    EXPECT_EQ(Twips::toPixels(QSize(4245, 2235)), QSize(283, 149));
    EXPECT_EQ(Twips::toPixels(QPoint(-150, 300)), QPoint(-10, 20));
}

TEST(WindowChrome, MakesTheWindowWhiteAndFramelessWithAGreyBorderLine)
{
    QWidget window;
    window.resize(120, 80);
    // Covers x 40 to 59 of the top edge, so the border line there must be hidden by the child.
    auto *overEdge = new QWidget(&window);
    overEdge->setGeometry(40, 0, 20, 10);
    // A plain child widget does not paint its own background unless told to; without this the
    // parent would show through and the blue check would fail.
    overEdge->setAutoFillBackground(true);
    QPalette palette = overEdge->palette();
    palette.setColor(QPalette::Window, Qt::blue);
    overEdge->setPalette(palette);
    // Attached before show(), because changing the window flags of a widget already shown hides
    // it.
    new WindowChrome(&window);
    window.show();

    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    // grab() returns device pixels. Scaling back to the logical size keeps the coordinates below
    // right on a scaled display, where 120 by 80 may be grabbed as 240 by 160.
    const QImage image = window.grab().toImage().scaled(window.size());
    const QColor grey(79, 79, 79);
    // The four corners and one point on each side; x = 10 stays clear of the blue child.
    for (const QPoint &edge : {QPoint(0, 0), QPoint(119, 0), QPoint(0, 79), QPoint(119, 79), QPoint(10, 0),
                               QPoint(10, 79), QPoint(0, 40), QPoint(119, 40)})
        EXPECT_EQ(pixelAt(image, edge.x(), edge.y()), grey) << edge.x() << "," << edge.y();
    // The points diagonally next to two corners show that the line is one pixel wide.
    for (const QPoint &inside : {QPoint(1, 1), QPoint(118, 78), QPoint(60, 40)})
        EXPECT_EQ(pixelAt(image, inside.x(), inside.y()), QColor(Qt::white)) << inside.x() << "," << inside.y();
    // A control over the edge hides the line.
    EXPECT_EQ(pixelAt(image, 45, 0), QColor(Qt::blue));
}

// Offsets count from the press and not from the step before: after a move to (40, 25), one to
// (-30, 5) leaves the window at (-30, 5) from its start. A release applies its own position too,
// and the move after it changes nothing even though it reports the left button as held.
TEST(FormDrag, OnlyALeftDragMovesTheWindowByTheMouseDisplacement)
{
    struct Step
    {
        QEvent::Type type;
        QPoint offset; // from the press, on the screen
        Qt::MouseButton button;
        Qt::MouseButtons held;
        // Measured from where the window stood before the press, so it is a running total.
        QPoint moved; // the window's displacement after the step
    };
    struct Case
    {
        const char *name;
        Qt::MouseButton pressed;
        std::vector<Step> steps;
    };
    const auto L = Qt::LeftButton;
    const auto R = Qt::RightButton;
    // In the last case the move with both buttons held is ignored, and so is the right release at
    // (12, 10). The grab survives, and the next move with only the left button held takes the
    // window to the full (20, 20), not just the part since the ignored move.
    const Case cases[] = {
        {"left drag follows the mouse and ends at the release",
         L,
         {{QEvent::MouseMove, {40, 25}, Qt::NoButton, L, {40, 25}},
          {QEvent::MouseMove, {-30, 5}, Qt::NoButton, L, {-30, 5}},
          {QEvent::MouseButtonRelease, {-35, 12}, L, Qt::NoButton, {-35, 12}},
          {QEvent::MouseMove, {80, 80}, Qt::NoButton, L, {-35, 12}}}},
        {"press and release in place",
         L,
         {{QEvent::MouseButtonRelease, {0, 0}, L, Qt::NoButton, {0, 0}}}},
        {"release elsewhere without moves between",
         L,
         {{QEvent::MouseButtonRelease, {17, -9}, L, Qt::NoButton, {17, -9}}}},
        {"right drag", R,
         {{QEvent::MouseMove, {40, 25}, Qt::NoButton, R, {0, 0}},
          {QEvent::MouseButtonRelease, {40, 25}, R, Qt::NoButton, {0, 0}}}},
        {"middle drag", Qt::MiddleButton,
         {{QEvent::MouseMove, {40, 25}, Qt::NoButton, Qt::MiddleButton, {0, 0}},
          {QEvent::MouseButtonRelease, {40, 25}, Qt::MiddleButton, Qt::NoButton, {0, 0}}}},
        {"a second button held stops the following, a right release does not end it",
         L,
         {{QEvent::MouseMove, {10, 10}, Qt::NoButton, L | R, {0, 0}},
          {QEvent::MouseButtonRelease, {12, 10}, R, L, {0, 0}},
          {QEvent::MouseMove, {20, 20}, Qt::NoButton, L, {20, 20}},
          {QEvent::MouseButtonRelease, {20, 20}, L, Qt::NoButton, {20, 20}}}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Form form;
        const QPoint start = form.topLeft();
        const QPoint grab = form.window.mapToGlobal(QPoint(200, 30));
        // The event goes straight to the window, so this makes sure the point is bare background,
        // where a real press would reach the window as well.
        ASSERT_EQ(form.window.childAt(form.window.mapFromGlobal(grab)), nullptr);
        press(&form.window, grab, c.pressed);
        for (const Step &step : c.steps)
        {
            // Positions come from the fixed screen point of the press, not from the window, which
            // may have moved since.
            sendMouse(&form.window, step.type, grab + step.offset, step.button, step.held);
            EXPECT_EQ(form.topLeft() - start, step.moved);
        }
    }
}

TEST(FormDrag, OnlyALeftPressGrabsTheWindow)
{
    // Presses of other buttons are left to the window's own handlers.
    const std::pair<Qt::MouseButton, bool> cases[] = {
        {Qt::LeftButton, true}, {Qt::RightButton, false}, {Qt::MiddleButton, false}, {Qt::BackButton, false}};
    QWidget window;
    for (const auto &[button, grabs] : cases)
    {
        // A new drag for each button, so that the grab made by the left press cannot pass for one
        // made by the next.
        FormDrag drag;
        // The event is handed over directly and never sent, so the window need not be shown.
        const QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), QPointF(105, 105), button,
                                button, Qt::NoModifier);
        EXPECT_EQ(drag.StartFormDrag(&window, event), grabs) << button;
        EXPECT_EQ(drag.isGrabbed(), grabs) << button;
    }
}

TEST(WindowChrome, DragsByTheChosenSurfacesOnly)
{
    struct Case
    {
        const char *name;
        // A function rather than a pointer, because the table is built before any Form exists.
        QWidget *(*target)(Form &);
        bool moves;
    };
    const Case cases[] = {
        {"bare background", [](Form &f) -> QWidget * { return &f.window; }, true},
        {"logo", [](Form &f) -> QWidget * { return f.logo; }, true},
        {"label not chosen", [](Form &f) -> QWidget * { return f.label; }, false},
        {"minimise picture", [](Form &f) -> QWidget * { return f.chrome->minimisePicture(); }, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Form form;
        QWidget *target = c.target(form);
        const QPoint start = form.topLeft();
        const QPoint grab = target->mapToGlobal(QPoint(3, 3));
        if (target == &form.window)
        {
            // (3, 3) lies outside the logo, which begins at (8, 8); a child here would make this
            // case test something else.
            ASSERT_EQ(form.window.childAt(QPoint(3, 3)), nullptr);
        }
        // The pressed control keeps the mouse until the release, as the window system does.
        press(target, grab);
        // Released beyond the pictures, which are not to count it as a click.
        const QPoint offset(60, 30);
        // Pressed at (3, 3), the mouse ends at (63, 33) of the target, beyond the 39 by 21 pixel
        // minimise picture.
        moveTo(target, grab + offset);
        release(target, grab + offset);
        EXPECT_EQ(form.topLeft() - start, c.moves ? offset : QPoint(0, 0));
        EXPECT_FALSE(form.window.isMinimized());
    }
}

TEST(WindowChrome, AWindowWithoutDragSurfacesStaysPut)
{
    QWidget window;
    window.resize(200, 100);
    // The chrome alone must not make the window draggable; a surface has to be added first.
    new WindowChrome(&window);
    window.move(100, 100);
    window.show();
    const QPoint grab = window.mapToGlobal(QPoint(50, 50));
    press(&window, grab);
    moveTo(&window, grab + QPoint(30, 30));
    release(&window, grab + QPoint(30, 30));
    EXPECT_EQ(window.frameGeometry().topLeft(), QPoint(100, 100));
}

TEST(WindowChrome, SetsTheProgramIconAndSetsItAgainOnRestore)
{
    Form form;
    ASSERT_FALSE(form.window.windowIcon().isNull());
    const QList<QSize> sizes = form.window.windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));

    // The icon is cleared so that finding one later proves it was set again.
    form.window.setWindowIcon(QIcon());
    form.window.setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(form.window.windowIcon().isNull()) << "not while minimised";
    form.window.setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(form.window.windowIcon().isNull());

    form.window.setWindowIcon(QIcon());
    // The size has to change, since resizing to the same size sends no resize event. Any resize
    // outside the minimised state is expected to bring the icon back.
    form.window.resize(form.window.width() + 10, form.window.height());
    EXPECT_FALSE(form.window.windowIcon().isNull());
}

TEST(SetWindowIcon, SetsTheOwnerToo)
{
    struct Case
    {
        QStringView name;
        bool alsoOwner;
        bool window;
        bool owner;
    };
    const Case cases[] = {
        {u"AAA", false, true, false},
        {u"AAA", true, true, true},
        {u"BBB", true, false, false},
    };
    for (const Case &c : cases)
    {
        QWidget owner;
        // Qt::Window keeps a widget with a parent as a window of its own. The chain is then inner,
        // window, middle, owner, and the owner icon must pass over the middle window.
        QWidget middle(&owner, Qt::Window);
        QWidget window(&middle, Qt::Window);
        auto *inner = new QWidget(&window);
        SetWindowIcon(inner, c.name, c.alsoOwner);
        EXPECT_EQ(!window.windowIcon().isNull(), c.window) << c.name.toString().toStdString();
        // windowIcon() falls back to the parents' icon and then to the application's, so the cases
        // expecting none rely on no application icon being set.
        EXPECT_EQ(!owner.windowIcon().isNull(), c.owner) << c.name.toString().toStdString();
    }
}

TEST(WindowChrome, PlacesTheCaptionPicturesAtTheTopRight)
{
    Form form; // 5445 twips wide, as the launcher
    CaptionPicture *minimise = form.chrome->minimisePicture();
    CaptionPicture *close = form.chrome->closePicture();
    ASSERT_TRUE(minimise && close);
    EXPECT_EQ(minimise->objectName(), QStringLiteral("Picture41"));
    EXPECT_EQ(close->objectName(), QStringLiteral("Picture40"));
    // The close picture starts 605 twips from the right edge (5445 - 4840) and the minimise
    // picture 1190 (5445 - 4255).
    EXPECT_EQ(close->geometry(), Twips::toPixels(4840, 20, 590, 320));
    EXPECT_EQ(minimise->geometry(), Twips::toPixels(4255, 20, 590, 320));

    form.window.resize(Twips::toPixels(QSize(7275, 1335))); // the main window's width
    // The distances from the right edge are kept: 7275 - 605 is 6670 and 7275 - 1190 is 6085.
    EXPECT_EQ(close->geometry(), Twips::toPixels(6670, 20, 590, 320));
    EXPECT_EQ(minimise->geometry(), Twips::toPixels(6085, 20, 590, 320));
    EXPECT_EQ(close->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(minimise->cursor().shape(), Qt::PointingHandCursor);
}

TEST(WindowChrome, MinimisePictureMinimisesAndClosePictureOnlySignals)
{
    Form form;
    int closes = 0;
    QObject::connect(form.chrome, &WindowChrome::closePictureClicked, [&closes] { ++closes; });
    CaptionPicture *close = form.chrome->closePicture();
    CaptionPicture *minimise = form.chrome->minimisePicture();

    // Not clicks: the right button, and a press released outside the picture.
    const QPoint centre = close->mapToGlobal(close->rect().center());
    press(close, centre, Qt::RightButton);
    release(close, centre, Qt::RightButton);
    press(close, centre);
    // The picture is 21 pixels high, so 40 below its centre is outside it.
    release(close, centre + QPoint(0, 40));
    press(minimise, minimise->mapToGlobal(QPoint(2, 2)));
    release(minimise, minimise->mapToGlobal(QPoint(-5, 2)));
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(form.window.isMinimized());

    click(close);
    EXPECT_EQ(closes, 1);
    // Clicking close only emits the signal; what happens to the window is left to whoever is
    // connected.
    EXPECT_TRUE(form.window.isVisible());
    EXPECT_FALSE(form.window.isMinimized());

    click(minimise);
    EXPECT_TRUE(form.window.isMinimized());
    EXPECT_EQ(closes, 1);
}

TEST(ChromePictures, GlyphsAreDrawnOnWhiteAtThePictureBoxSize)
{
    const QImage minimise = ChromePictures::minimiseGlyph().toImage();
    const QImage close = ChromePictures::closeGlyph().toImage();
    for (const QPixmap &glyph : {ChromePictures::minimiseGlyph(), ChromePictures::closeGlyph()})
        EXPECT_EQ(glyph.deviceIndependentSize().toSize(), Twips::toPixels(QSize(590, 320)));

    // Counts pixels with a grey value under 160 of 255; each comparison adds 0 or 1.
    const auto darkPixels = [](const QImage &image) {
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 160;
        return dark;
    };
    // A low bound shows that something was drawn without tying the test to an exact shape.
    EXPECT_GT(darkPixels(minimise), 5);
    EXPECT_GT(darkPixels(close), 5);
    EXPECT_NE(minimise, close);
    // A transparent corner would fail as well, because the comparison includes alpha.
    EXPECT_EQ(minimise.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(close.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_FALSE(ChromePictures::brandLogo(QSize(97, 33)).isNull());
}

TEST(WindowChrome, TheFirstFocusGoesToTheWindowsOwnControlsNotToMinimise)
{
    QWidget window;
    auto *chrome = new WindowChrome(&window);
    chrome->addCaptionPictures();
    auto *box = new QLineEdit(&window); // made after the pictures, so later in the chain
    box->setGeometry(10, 40, 100, 20);
    window.resize(300, 100);
    window.show();
    window.activateWindow();
    // Activation may arrive through the event loop, and hasFocus() is true only in the active
    // window, so the test polls instead of looking once.
    EXPECT_TRUE(waitFor([&] { return box->hasFocus(); }, 2000));
    EXPECT_EQ(window.focusWidget(), box);
}
