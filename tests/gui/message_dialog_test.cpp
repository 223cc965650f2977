/*
 * Drives the program's message box through ShowMessage, over a plain owner window, and checks its
 * answer, its look and place, and what happens to the owner. ShowMessage returns only when the box
 * has gone, so each test first schedules an action with whenShown and then makes the call. The
 * action runs inside that wait, looks the box up among the top-level windows, examines it and
 * answers it. What it saw is left in the test's local variables and mostly checked after the call
 * returns. Input is sent as events straight to the widgets.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "qt_printers.h"
#include "test_support.h"
#include "gui/chrome/message_dialog.h"
#include "gui/chrome/chrome_pictures.h"

namespace
{
    // Finds a visible box, or null. A null text accepts any box, while a given text picks one by
    // its message, which is needed once two boxes are open at the same time.
    MessageDialog *shownBox(const QString &message = QString())
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
        {
            auto *box = qobject_cast<MessageDialog *>(widget);
            if (box && box->isVisible()
                && (message.isNull() || box->findChild<QLabel *>(QStringLiteral("lblMessage"))->text() == message))
                return box;
        }
        return nullptr;
    }

    QPushButton *button(MessageDialog &box, const char *name)
    {
        return box.findChild<QPushButton *>(QString::fromLatin1(name));
    }

    // A real click: press and release in the button, which a disabled window ignores.
    void clickButton(QPushButton *target)
    {
        const QPointF centre = QRectF(target->rect()).center();
        const QPointF global = target->mapToGlobal(centre);
        QMouseEvent down(QEvent::MouseButtonPress, centre, centre, global, Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(target, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, centre, centre, global, Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QCoreApplication::sendEvent(target, &up);
    }

    void typeKey(QWidget *target, int key)
    {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &up);
    }

    // Counts the times a window became the active one, from its activation
    // changes (the box's filter takes the activation event itself).
    class OwnerActivations final : public QObject
    {
    public:
        // The filter goes away with this object, which must not outlive the window it refers to.
        explicit OwnerActivations(QWidget &window)
            : m_window(window)
        {
            window.installEventFilter(this);
        }
        int count() const { return m_count; }

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // The same event comes when a window loses the activation, so the window's state is
            // looked at to count only the gains. Returning false lets the event go on to the
            // window.
            if (watched == &m_window && event->type() == QEvent::ActivationChange && m_window.isActiveWindow())
                ++m_count;
            return false;
        }

    private:
        QWidget &m_window;
        int m_count = 0;
    };

    // Each test answers from inside the wait, through the event loop that the
    // wait runs; a box nobody answers is closed after a while so no test hangs.
    class MessageDialogTest : public testing::Test
    {
    protected:
        // The owner is on show before any box opens, and the watchdog is started once for the
        // whole test, so its five seconds cover all the boxes of a test together.
        MessageDialogTest()
        {
            // Frameless, as every window of the program: its outer rectangle is its own.
            m_owner.setWindowFlag(Qt::FramelessWindowHint);
            m_owner.setGeometry(100, 100, 485, 400);
            m_owner.show();
            m_watchdog.setSingleShot(true);
            m_watchdog.setInterval(5000);
            QObject::connect(&m_watchdog, &QTimer::timeout, [] {
                ADD_FAILURE() << "the box was not answered";
                // Boxes can be stacked and shownBox gives one at a time, so this goes on until
                // none is visible. With only one hidden, the other's wait would still hold the
                // test.
                while (MessageDialog *box = shownBox())
                    box->hide();
            });
            m_watchdog.start();
        }

        // Runs the action on the shown box at the first turn of the wait's loop.
        static void whenShown(std::function<void(MessageDialog &)> action, const QString &message = QString(),
                              int delayMs = 0)
        {
            QTimer::singleShot(delayMs, [action = std::move(action), message] {
                MessageDialog *box = shownBox(message);
                if (!box)
                {
                    ADD_FAILURE() << "no box shown";
                    return;
                }
                action(*box);
            });
        }

        QWidget m_owner;
        QTimer m_watchdog;
    };
}

// The answer depends on which button was pressed and not on its caption: "Exit" on cmdYes still
// gives Yes, and "Cancel" on cmdNo gives No.
TEST_F(MessageDialogTest, APressedButtonGivesItsWordWhateverItsCaption)
{
    struct Case
    {
        const char *name;
        bool singleButton;
        QString yesCaption;
        QString noCaption;
        const char *pressed;
        QString yesText;
        bool noShown;
        QString noText;
        // A single button is centred in the box, at (283 - 73) / 2 = 105; with two, Yes stands at
        // its designed place, 56.
        int yesLeft;
        QString answer;
    };
    // A one-button notice comes before the plain question, whose buttons must
    // then be the designed ones again.
    const Case cases[] = {
        {"notice", true, QStringLiteral("Ok"), {}, "cmdYes", QStringLiteral("&Ok"), false, QStringLiteral("&No"), 105,
         QStringLiteral("Yes")},
        {"question, yes", false, {}, {}, "cmdYes", QStringLiteral("&Yes"), true, QStringLiteral("&No"), 56,
         QStringLiteral("Yes")},
        {"question, no", false, {}, {}, "cmdNo", QStringLiteral("&Yes"), true, QStringLiteral("&No"), 56,
         QStringLiteral("No")},
        {"notice before the end", true, QStringLiteral("Exit"), {}, "cmdYes", QStringLiteral("&Exit"), false,
         QStringLiteral("&No"), 105, QStringLiteral("Yes")},
        {"single button without caption", true, {}, {}, "cmdYes", QStringLiteral("&Yes"), false, QStringLiteral("&No"),
         105, QStringLiteral("Yes")},
        {"both captions given", false, QStringLiteral("Retry"), QStringLiteral("Cancel"), "cmdNo",
         QStringLiteral("&Retry"), true, QStringLiteral("&Cancel"), 56, QStringLiteral("No")},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        whenShown([&c](MessageDialog &box) {
            QPushButton *yes = button(box, "cmdYes");
            QPushButton *no = button(box, "cmdNo");
            EXPECT_EQ(yes->text(), c.yesText);
            EXPECT_EQ(no->text(), c.noText);
            EXPECT_TRUE(yes->isVisible());
            EXPECT_EQ(no->isVisible(), c.noShown);
            // Only the left edge moves between the two layouts; height, width and distance from
            // the top are the same in both.
            EXPECT_EQ(yes->geometry(), QRect(c.yesLeft, 116, 73, 25));
            clickButton(button(box, c.pressed));
        });
        // answerWord gives "Yes", "No" or, for a box that ended without either button, an empty
        // text.
        EXPECT_EQ(answerWord(ShowMessage(QStringLiteral("Continue?"), &m_owner, c.singleButton, c.yesCaption, c.noCaption)),
                  c.answer);
        EXPECT_EQ(shownBox(), nullptr);
    }
}

// The owner's state is taken during the wait and again after it. The box must stay usable although
// its owner is disabled.
TEST_F(MessageDialogTest, TheOwnerIsDisabledOnlyWhileTheBoxWaits)
{
    ASSERT_TRUE(m_owner.isEnabled());
    // Both flags start with the value that would fail, so an action that did not run cannot pass
    // for a good result.
    bool ownerEnabled = true;
    bool boxEnabled = false;
    // Turns null by itself when the box is destroyed, which is how the test learns that the box
    // was deleted and not merely hidden.
    QPointer<MessageDialog> shown;
    whenShown([&](MessageDialog &box) {
        ownerEnabled = m_owner.isEnabled();
        boxEnabled = box.isEnabled();
        shown = &box;
        clickButton(button(box, "cmdNo"));
    });
    EXPECT_EQ(answerWord(ShowMessage(QStringLiteral("Do you want to exit?"), &m_owner, false)), QStringLiteral("No"));
    EXPECT_FALSE(ownerEnabled);
    EXPECT_TRUE(boxEnabled);
    EXPECT_TRUE(m_owner.isEnabled());
    EXPECT_TRUE(shown.isNull()) << "the box is unloaded after the answer";
    // The owner becomes the active window again through events, so they have to be handled before
    // it is asked for.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &m_owner);
}

TEST_F(MessageDialogTest, TimersGoOnDuringTheWait)
{
    // The answer comes from the tenth tick of a timer, so only a wait that
    // serves timers ever ends.
    int ticks = 0;
    int ticksWhileOwnerDisabled = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        // Adds one for a disabled owner and nothing for an enabled one.
        ticksWhileOwnerDisabled += !m_owner.isEnabled();
        if (ticks == 10)
        {
            if (MessageDialog *box = shownBox())
                clickButton(button(*box, "cmdYes"));
        }
    });
    timer.start();
    EXPECT_EQ(answerWord(ShowMessage(QStringLiteral("Numbers 0 to 9 only, please!"), &m_owner, true, QStringLiteral("Ok"))),
              QStringLiteral("Yes"));
    // Exactly ten: the tenth tick answers the box, and after ShowMessage returns no event loop
    // runs that could serve an eleventh.
    EXPECT_EQ(ticks, 10);
    EXPECT_EQ(ticksWhileOwnerDisabled, 10);
}

// Plain text always; a text longer than the designed area makes the box
// taller, never cut at its foot, and never taller than the screen.
TEST_F(MessageDialogTest, TheMessageIsPlainTextAndTheBoxGrowsToItWithinTheScreen)
{
    const QString longText = QStringLiteral(
        "The folder /home/someone/.local/share/KALIMBARA cannot be written: the program keeps its log and "
        "its engine's files there. Check that the disk is not full and that the folder belongs to you, then "
        "start the program again.");
    // The first two texts hold markup that must appear letter by letter. The third needs more than
    // the designed height, and sixty copies of it need more than the whole screen.
    const struct
    {
        QString text;
        bool grows;
    } cases[] = {
        {QStringLiteral("<b>x</b>"), false},
        {QStringLiteral("Server said: <a href=\"http://x\">5 &amp; 6</a>"), false},
        {longText, true},
        {longText.repeated(60), true},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.text.left(40).toStdString());
        whenShown([&c](MessageDialog &box) {
            auto *label = box.findChild<QLabel *>(QStringLiteral("lblMessage"));
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_EQ(label->text(), c.text);
            EXPECT_TRUE(label->wordWrap());
            EXPECT_EQ(label->geometry().topLeft(), QPoint(13, 56));
            // The width is fixed, with the 13 pixels of the left margin kept on the right too: 283
            // - 2 * 13 = 257. A longer text can therefore only grow downwards.
            EXPECT_EQ(label->width(), 257);
            const QRect screen = box.screen()->availableGeometry();
            if (!c.grows)
            {
                EXPECT_EQ(label->height(), 54);
                EXPECT_EQ(box.size(), QSize(283, 149));
            }
            else
            {
                EXPECT_GT(box.height(), 149);
                EXPECT_LE(box.height(), screen.height());
                // All of it shows, unless the screen itself is too small for it.
                if (box.height() < screen.height())
                {
                    // heightForWidth is what the wrapped text needs at this width, so a label at
                    // least that high cuts nothing off.
                    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
                }
            }
            // The buttons stay below the text and inside the box, which stays on the screen.
            QPushButton *yes = button(box, "cmdYes");
            EXPECT_GE(yes->y(), label->geometry().bottom());
            EXPECT_LE(yes->geometry().bottom(), box.height());
            EXPECT_TRUE(screen.contains(box.frameGeometry()));
            clickButton(yes);
        });
        // The answer does not matter here, as the checks have run inside the action by the time
        // this returns.
        ShowMessage(c.text, &m_owner, true, QStringLiteral("Ok"));
    }
}

// Builds the box directly, without ShowMessage, so there is no wait and nothing to answer. The
// positions are those of the two-button layout.
TEST_F(MessageDialogTest, TheBoxHasTheDesignedLook)
{
    MessageDialog box;
    EXPECT_EQ(box.size(), QSize(283, 149));
    // Equal limits mean that the box cannot be resized by hand.
    EXPECT_EQ(box.minimumSize(), box.maximumSize());
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Kalimbara"));
    EXPECT_TRUE(box.windowFlags().testFlag(Qt::FramelessWindowHint));
    struct Control
    {
        const char *name;
        QRect pixels;
    };
    const Control controls[] = {
        {"Picture3", QRect(8, 8, 97, 33)},
        {"lblMessage", QRect(13, 56, 257, 54)},
        {"cmdYes", QRect(56, 116, 73, 25)},
        {"cmdNo", QRect(144, 116, 73, 25)},
    };
    for (const Control &control : controls)
    {
        auto *widget = box.findChild<QWidget *>(QString::fromLatin1(control.name));
        ASSERT_NE(widget, nullptr) << control.name;
        EXPECT_EQ(widget->geometry(), control.pixels) << control.name;
    }
    // Access keys: Alt and the letter after the "&".
    EXPECT_EQ(button(box, "cmdYes")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Y));
    EXPECT_EQ(button(box, "cmdNo")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_N));
    // The caption is given without "&"; the box puts it before the first letter, so the access key
    // follows the caption from Y to O.
    box.setYesCaption(QStringLiteral("Ok"));
    EXPECT_EQ(button(box, "cmdYes")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_O));

    box.show();
    // On a display with a scale factor the picture has more pixels than the box has units. Scaling
    // it back to 283 x 149 lets the points below be given in the box's own coordinates.
    const QImage image = box.grab().toImage().scaled(box.size());
    EXPECT_EQ(image.pixelColor(0, 0), ChromePictures::borderColour());
    // The last pixel of the box, (283 - 1, 149 - 1), so together with the first one the border is
    // seen at two opposite corners.
    EXPECT_EQ(image.pixelColor(282, 148), ChromePictures::borderColour());
    // A point to the right of Picture3, which ends at x = 104, where only the background shows.
    EXPECT_EQ(image.pixelColor(200, 20), QColor(Qt::white));
    EXPECT_FALSE(box.windowIcon().isNull());
}

TEST_F(MessageDialogTest, TheBoxIsCentredOverTheOwnerAndKeptOnTheScreen)
{
    struct Case
    {
        QRect owner;
        QPoint box;
    };
    // In the first case the box stands at 100 + (485 - 283) / 2 = 201 and 100 + (400 - 149) / 2 =
    // 225, the half pixel dropped. In the last, centring would give 609 and about 676, which are
    // pulled back to 517 and 651 so that the box ends at the screen's edge.
    const Case cases[] = {
        {QRect(100, 100, 485, 400), QPoint(201, 225)},
        {QRect(100, 100, 484, 399), QPoint(200, 225)},
        // Near or beyond the screen's edge: moved inside its usable area.
        {QRect(0, 0, 100, 100), QPoint(0, 0)},
        {QRect(-300, -200, 300, 200), QPoint(0, 0)},
        {QRect(700, 700, 100, 100), QPoint(800 - 283, 800 - 149)}, // the offscreen screen: 800 x 800
    };
    for (const Case &c : cases)
    {
        m_owner.setGeometry(c.owner);
        // The expected places hold only if the owner really got its rectangle, without a frame or
        // a correction by the platform.
        ASSERT_EQ(m_owner.frameGeometry(), c.owner);
        QPoint placed;
        whenShown([&placed](MessageDialog &box) {
            placed = box.frameGeometry().topLeft();
            clickButton(button(box, "cmdYes"));
        });
        ShowMessage(QStringLiteral("Where?"), &m_owner, false);
        EXPECT_EQ(placed, c.box) << "owner " << c.owner.x() << "," << c.owner.y();
    }
}

// Each key goes to the button that has the focus, so the same key can give Yes or No. Escape is
// tried in every case and must not count as an answer.
TEST_F(MessageDialogTest, EnterPressesTheFocusedButtonAndEscapeNothing)
{
    struct Case
    {
        const char *name;
        const char *focused; // nullptr: the one the box gives the focus to
        int key;
        QString answer;
    };
    const Case cases[] = {
        {"first focus", nullptr, Qt::Key_Return, QStringLiteral("Yes")},
        {"return on no", "cmdNo", Qt::Key_Return, QStringLiteral("No")},
        {"keypad enter on no", "cmdNo", Qt::Key_Enter, QStringLiteral("No")},
        {"space on no", "cmdNo", Qt::Key_Space, QStringLiteral("No")},
        {"return on yes", "cmdYes", Qt::Key_Return, QStringLiteral("Yes")},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        whenShown([&c](MessageDialog &box) {
            // A failed ASSERT here leaves only the action, not the test; the box then waits until
            // the watchdog closes it.
            ASSERT_EQ(box.focusWidget(), button(box, "cmdYes"));
            // Escape first: it must leave the box waiting.
            typeKey(box.focusWidget(), Qt::Key_Escape);
            // Sent to the box as well as to its button, since either of them could take the key.
            typeKey(&box, Qt::Key_Escape);
            EXPECT_TRUE(box.isVisible());
            if (c.focused)
                button(box, c.focused)->setFocus();
            typeKey(box.focusWidget(), c.key);
        });
        EXPECT_EQ(answerWord(ShowMessage(QStringLiteral("Keys?"), &m_owner, false)), c.answer);
    }
}

// A close that comes from neither button must not be taken for Yes or No, and it has to free the
// owner like an answer does.
TEST_F(MessageDialogTest, ClosingTheBoxOtherwiseGivesAnEmptyAnswer)
{
    whenShown([](MessageDialog &box) { box.close(); });
    EXPECT_EQ(answerWord(ShowMessage(QStringLiteral("Closed?"), &m_owner, false)), QString());
    EXPECT_TRUE(m_owner.isEnabled());
    EXPECT_EQ(shownBox(), nullptr);
}

// The second ShowMessage runs inside the first one's wait, so the inner call must return before
// the outer one can. The owner has to stay disabled until the last of the two has gone.
TEST_F(MessageDialogTest, ACallDuringTheWaitStacksItsOwnBox)
{
    QString inner;
    bool ownerEnabledAfterInner = true;
    bool outerShownAfterInner = false;
    whenShown([&](MessageDialog &) {
        // Picks the inner box by its text, because by then the outer one is visible too.
        whenShown([](MessageDialog &box) { clickButton(button(box, "cmdNo")); }, QStringLiteral("inner"));
        inner = answerWord(ShowMessage(QStringLiteral("inner"), &m_owner, false));
        ownerEnabledAfterInner = m_owner.isEnabled();
        // Looked up again by its text, which shows that the end of the inner box did not take the
        // outer one with it.
        MessageDialog *outer = shownBox(QStringLiteral("outer"));
        outerShownAfterInner = outer != nullptr;
        if (outer)
            clickButton(button(*outer, "cmdYes"));
    });
    EXPECT_EQ(answerWord(ShowMessage(QStringLiteral("outer"), &m_owner, false)), QStringLiteral("Yes"));
    EXPECT_EQ(inner, QStringLiteral("No"));
    EXPECT_FALSE(ownerEnabledAfterInner) << "the outer box still waits";
    EXPECT_TRUE(outerShownAfterInner);
    EXPECT_TRUE(m_owner.isEnabled());
}

// The owner lives on the heap because the action deletes it while ShowMessage still waits on it.
// The wait must end with an empty answer and leave no box behind.
TEST_F(MessageDialogTest, AnOwnerClosedDuringTheWaitEndsIt)
{
    auto *owner = new QWidget;
    owner->setGeometry(50, 50, 400, 300);
    owner->show();
    QPointer<QWidget> watch = owner;
    whenShown([owner](MessageDialog &) { delete owner; });
    EXPECT_EQ(answerWord(ShowMessage(QStringLiteral("Gone?"), owner, false)), QString());
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(shownBox(), nullptr);
}

TEST_F(MessageDialogTest, WithoutOwnerTheBoxIsCentredOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QPoint placed;
    whenShown([&placed](MessageDialog &box) {
        placed = box.frameGeometry().center();
        clickButton(button(box, "cmdYes"));
    });
    EXPECT_EQ(answerWord(ShowMessage(QStringLiteral("Loading failed"), nullptr, true, QStringLiteral("Exit"))),
              QStringLiteral("Yes"));
    // Centring in whole pixels can be off by one in each direction; manhattanLength adds the two,
    // hence 2.
    EXPECT_LE((placed - screen.center()).manhattanLength(), 2);
}

TEST_F(MessageDialogTest, TheOwnersFocusReturnsToTheControlThatHadIt)
{
    // The first control of the chain stands for Minimise; the focus sits on the second.
    auto *first = new QPushButton(QStringLiteral("first"), &m_owner);
    auto *second = new QPushButton(QStringLiteral("second"), &m_owner);
    // Children added to a window that is already shown stay hidden until they are shown
    // themselves, and a hidden button cannot take the focus.
    first->show();
    second->show();
    m_owner.activateWindow();
    ASSERT_TRUE(waitFor([&] { return m_owner.isActiveWindow(); }, 5000));
    second->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), second);
    whenShown([](MessageDialog &box) { clickButton(button(box, "cmdYes")); });
    ShowMessage(QStringLiteral("Account recharged successfully."), &m_owner, true, QStringLiteral("Ok"));
    // The owner gets its activation back through events, and only with an active window does
    // focusWidget() name a control.
    ASSERT_TRUE(waitFor([&] { return m_owner.isActiveWindow(); }, 5000));
    EXPECT_EQ(QApplication::focusWidget(), second);
}

// A disabled window can still be made active by the window manager, which would leave the keys
// with a window that ignores them. The box has to take the activation back by itself.
TEST_F(MessageDialogTest, AClickOnTheDisabledOwnerLeavesTheKeyboardWithTheBox)
{
    int ownerActivations = 0;
    OwnerActivations counter(m_owner);
    bool boxActiveAgain = false;
    whenShown([&](MessageDialog &box) {
        if (!waitFor([&] { return box.isActiveWindow(); }, 4000))
            ADD_FAILURE() << "the box was never active";
        // What the window manager does with a click on the owner.
        const int before = counter.count();
        m_owner.activateWindow();
        // The box is still active when this wait starts, so asking for that alone would be true at
        // once. The higher count proves that the owner really had the activation in between.
        boxActiveAgain = waitFor([&] { return counter.count() > before && box.isActiveWindow(); }, 4000);
        ownerActivations = counter.count() - before;
        clickButton(button(box, "cmdYes"));
    });
    ShowMessage(QStringLiteral("Numbers 0 to 9 only, please!"), &m_owner, true, QStringLiteral("Ok"));
    EXPECT_TRUE(boxActiveAgain) << ownerActivations << " activations of the owner";
}
