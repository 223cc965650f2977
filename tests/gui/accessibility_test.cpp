// The windows without a mouse: every control a screen reader can act on has a
// name, and the tabs and shortcuts are reached and pressed from the keyboard.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <gtest/gtest.h>

#include "app/program.h"
#include "core/account/time_zones.h"
#include "core/telephony/telephony.h"
#include "gui/chrome/window_chrome.h"
#include "gui/chrome/keyboard_access.h"
#include "gui/chrome/message_dialog.h"
#include "gui/incoming_call/incoming_call_window.h"
#include "gui/main_window/main_window.h"
#include "gui/pages/call_page.h"
#include "gui/pages/history_page.h"
#include "gui/startup/login_form.h"
#include "support/program_on_operator.h"
#include "test_support.h"

namespace
{
    // The tests look at the windows through Qt's accessibility interfaces, the tree a screen
    // reader is given, and work them with key events sent to a focused widget. A fixture brings
    // the program to its login form before each test; the tests then show the main window
    // themselves, without logging in. The name check walks a window's tree, picks the elements
    // that take input and lists those without a name, so an empty list is a pass. The other tests
    // compare the current tab, the focus or a callback's count after a key or a press action.
    bool actsOnInput(const QAccessibleInterface &element)
    {
        switch (element.role())
        {
        case QAccessible::PushButton:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ComboBox:
        case QAccessible::EditableText:
        case QAccessible::Slider:
        case QAccessible::SpinBox:
        case QAccessible::PageTab:
        case QAccessible::Link:
        case QAccessible::List:
        case QAccessible::Table:
        case QAccessible::ButtonDropDown:
            return true;
        default:
            // A role not listed above still counts if the element can take the focus, which brings
            // in custom widgets. The listed roles count even when the element cannot take it at
            // the moment.
            return element.state().focusable;
        }
    }

    // Text for a failure message, such as: QPushButton "btnOk" (role 43). An element need not have
    // a QObject behind it, as with items inside a view; it then shows as "?" with an empty name.
    QString describe(const QAccessibleInterface &element)
    {
        const QObject *object = element.object();
        return QStringLiteral("%1 \"%2\" (role %3)")
            .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("?"),
                 object ? object->objectName() : QString())
            .arg(int(element.role()));
    }

    // Every element below the window that takes input but has no name.
    void findUnnamed(QAccessibleInterface *element, QStringList &unnamed, int depth = 0)
    {
        // An element may have no interface, and the depth limit makes the recursion end whatever
        // the tree looks like.
        if (!element || depth > 30)
            return;
        // A name of nothing but spaces counts as missing.
        if (actsOnInput(*element) && element->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << describe(*element);
        // Goes on below an unnamed element too, so one walk reports all that it finds.
        for (int i = 0; i < element->childCount(); ++i)
            findUnnamed(element->child(i), unnamed, depth + 1);
    }

    QStringList unnamedIn(QWidget *window)
    {
        QStringList unnamed;
        findUnnamed(QAccessible::queryAccessibleInterface(window), unnamed);
        return unnamed;
    }

    // As from a keyboard: the widget reached (by Tab) has the focus.
    void press(QWidget *widget, int key)
    {
        // A widget has the focus only in the active window, so the window is activated first.
        widget->window()->activateWindow();
        widget->setFocus(Qt::TabFocusReason);
        // Activation can take effect later, so the focus is waited for. A miss is recorded as a
        // failure, but the keys are still sent.
        EXPECT_TRUE(waitFor([&] { return widget->hasFocus(); }, 2000)) << widget->accessibleName().toStdString();
        // Both halves of the keystroke are sent, as a widget may act on the press or on the
        // release. sendEvent delivers at once, so handlers have run when this returns.
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &down);
        QCoreApplication::sendEvent(widget, &up);
    }

    class AccessibilityTest : public testing::Test, public ProgramOnOperator<>
    {
    protected:
        void SetUp() override
        {
            // A fatal failure inside a helper leaves just that helper; the macro makes it end
            // SetUp too, before a program is started without its operator.
            ASSERT_NO_FATAL_FAILURE(requireOperatorWithoutBus());
            freshState();
            startToLogin();
        }
    };
}

TEST_F(AccessibilityTest, EveryControlThatTakesInputHasAName)
{
    EXPECT_EQ(unnamedIn(program->loginForm()), QStringList()) << "login form";

    // The main window exists behind the login form already, so it can be shown and checked without
    // a login.
    MainWindow &main = *program->mainWindow();
    main.show();
    for (int tab = 0; tab < MainWindow::tabCount; ++tab)
    {
        // Hidden pages are not in the accessibility tree, so each page has to be selected before
        // its controls can be found.
        main.SelectTab(tab);
        EXPECT_EQ(unnamedIn(&main), QStringList()) << "main window, tab " << tab;
    }

    // The dialog and the incoming call window are checked without being shown; their elements can
    // be queried once they are built.
    MessageDialog box;
    box.setMessage(QStringLiteral("Do you want to exit?"));
    EXPECT_EQ(unnamedIn(&box), QStringList()) << "message dialog";

    IncomingCallWindow incoming(fixture->state(), program->telephony()->machine.incomingCall(), nullptr);
    EXPECT_EQ(unnamedIn(&incoming), QStringList()) << "incoming call window";
}

TEST_F(AccessibilityTest, TabsShortcutsAndCaptionPicturesWorkFromTheKeyboard)
{
    MainWindow &main = *program->mainWindow();
    main.show();
    QStringList wizardOpened;
    // Replaces the real opener with one that records the request and opens nothing.
    main.setAudioWizardOpener([&](bool) {
        wizardOpened << QStringLiteral("opened");
        return nullptr;
    });
    // Finds the first widget with this name whose focus policy is exactly TabFocus. A plain label
    // with the same text, or a control that also takes the focus by click, does not match.
    const auto pressable = [&](const QString &name) -> QWidget * {
        for (QWidget *widget : main.findChildren<QWidget *>())
            if (widget->accessibleName() == name && widget->focusPolicy() == Qt::TabFocus)
                return widget;
        return nullptr;
    };

    // Each tab: Space or Enter shows its page, as a click does.
    const char *tabs[] = {"Make Call", "Contacts", "SMS", "History", "Add Funds", "Call Options", "Settings"};
    // Going down from the last tab means that tab 0 is pressed while tab 1 is current, so its
    // press has to change the page as well. Odd tabs get Space and even ones Return, which covers
    // both keys.
    for (int i = MainWindow::tabCount - 1; i >= 0; --i)
    {
        QWidget *tab = pressable(QString::fromLatin1(tabs[i]));
        // Must end the test on null, as press uses the pointer unchecked.
        ASSERT_NE(tab, nullptr) << tabs[i];
        press(tab, i % 2 ? Qt::Key_Space : Qt::Key_Return);
        EXPECT_EQ(main.currentTab(), i) << tabs[i];
    }
    // The arrow keys walk along the tabs without choosing one.
    main.SelectTab(0);
    QWidget *first = main.findChild<QWidget *>(QStringLiteral("lblTab0"));
    press(first, Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), main.findChild<QWidget *>(QStringLiteral("lblTab1")));
    // press gives the focus back to the first tab, so Left starts from there and has to wrap round
    // to the last one.
    press(first, Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), main.findChild<QWidget *>(QStringLiteral("lblTab6")));
    // The arrows moved the focus, but the page is still the one selected before.
    EXPECT_EQ(main.currentTab(), 0);

    // The shortcuts: four pages and the audio wizard.
    const struct
    {
        const char *name;
        // The order is 2, 1, 4, 0, starting from tab 0, so no shortcut leads to the page already
        // shown and a press without effect would fail.
        int tab;
    } shortcuts[] = {{"SMS", 2}, {"Contacts", 1}, {"Add Funds", 4}, {"Dial Pad", 0}};
    for (const auto &shortcut : shortcuts)
    {
        QWidget *picture = nullptr;
        // Some shortcuts share their name with a tab, so the name is not enough: the description
        // must begin with "Shows" and the widget must lie in the top quarter of the window's
        // height. If several match, the last one is taken.
        for (QWidget *widget : main.findChildren<QWidget *>())
            if (widget->accessibleName() == QLatin1String(shortcut.name) && widget->focusPolicy() == Qt::TabFocus
                && widget->accessibleDescription().startsWith(QStringLiteral("Shows")) && widget->y() < main.height() / 4)
                picture = widget;
        ASSERT_NE(picture, nullptr) << shortcut.name;
        press(picture, Qt::Key_Return);
        EXPECT_EQ(main.currentTab(), shortcut.tab) << shortcut.name;
    }
    press(pressable(QStringLiteral("Audio Wizard")), Qt::Key_Space);
    EXPECT_EQ(wizardOpened.size(), 1);

    // The caption pictures, and a screen reader's press action on one.
    QStringList asked;
    // Answering No keeps the window open for the steps that follow.
    main.setExitQuestion([&] {
        asked << QStringLiteral("asked");
        return MessageAnswer::No;
    });
    press(pressable(QStringLiteral("Close")), Qt::Key_Return);
    EXPECT_EQ(asked.size(), 1);
    QAccessibleInterface *close = QAccessible::queryAccessibleInterface(pressable(QStringLiteral("Close")));
    ASSERT_NE(close->actionInterface(), nullptr);
    // Runs the action directly, with no focus or key involved. The count going from 1 to 2 shows
    // that it reaches the same question as the key.
    close->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(asked.size(), 2);
    // Comes last, since the steps before it need a window that can take the focus.
    press(pressable(QStringLiteral("Minimise")), Qt::Key_Space);
    EXPECT_TRUE(waitFor([&] { return main.isMinimized(); }, 2000));
}

TEST_F(AccessibilityTest, TheFocusFollowsEachPagesLayout)
{
    MainWindow &main = *program->mainWindow();
    main.show();
    for (int tab = 0; tab < MainWindow::tabCount; ++tab)
    {
        main.SelectTab(tab);
        QWidget *page = main.page(tab);
        // The page's controls that Tab reaches, in the order it reaches them.
        QList<QWidget *> reached;
        // The focus chain is a ring through the window's widgets, so the walk ends when it is back
        // at the window. The bit test for TabFocus also accepts policies that add click or wheel
        // focus, and isVisibleTo leaves out controls hidden within the window.
        for (QWidget *next = main.nextInFocusChain(); next != &main; next = next->nextInFocusChain())
            if (page->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(&main)
                && next->isEnabled())
                reached << next;
        if (tab == 0)
        {
            EXPECT_EQ(reached.size(), 3) << "the number box and the two level sliders (keys type into the box)";
        }
        // Rows from the top, each from the left; a row is a band of half a
        // control's height, as controls of one row may not align exactly.
        for (qsizetype i = 1; i < reached.size(); ++i)
        {
            // Controls may have different parents, so both rectangles are put into the main
            // window's coordinates before they are compared.
            const QRect before(reached[i - 1]->mapTo(&main, QPoint()), reached[i - 1]->size());
            const QRect after(reached[i]->mapTo(&main, QPoint()), reached[i]->size());
            // A control at top 100 with height 24 has its centre at 111. A next centre at 118 is 7
            // away, less than 12, so it is the same row; one at 130 is 19 away and starts another.
            const bool sameRow = std::abs(after.center().y() - before.center().y()) < before.height() / 2;
            // Within a row the next control must start at the right edge of the one before, with
            // an overlap of two pixels allowed. In a new row its top must reach the previous
            // centre: with that centre at 111, a top of 112 passes and a top of 60 fails.
            const bool inOrder = sameRow ? after.left() >= before.right() - 1 : after.top() >= before.center().y();
            EXPECT_TRUE(inOrder) << "tab " << tab << ": " << reached[i - 1]->objectName().toStdString() << " then "
                                 << reached[i]->objectName().toStdString();
        }
    }
}

TEST_F(AccessibilityTest, ScreenReadersSeeTheShownPageAndEachControlByItsCaption)
{
    MainWindow &main = *program->mainWindow();
    main.show();
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&main);
    for (int tab = 0; tab < MainWindow::tabCount; ++tab)
    {
        main.SelectTab(tab);
        // Collects the pages found among the window's direct children. Comparing with a list of
        // one shows both that the selected page is there, once, and that the others are absent.
        QList<QObject *> pages;
        for (int i = 0; i < window->childCount(); ++i)
            for (int page = 0; page < MainWindow::tabCount; ++page)
                if (window->child(i)->object() == main.page(page))
                    pages << main.page(page);
        EXPECT_EQ(pages, QList<QObject *>{main.page(tab)}) << "the hidden pages are out of the tree, tab " << tab;
        QAccessibleInterface *tabLabel = QAccessible::queryAccessibleInterface(
            main.findChild<QWidget *>(QStringLiteral("lblTab%1").arg(tab)));
        EXPECT_EQ(tabLabel->role(), QAccessible::PageTab) << tab;
        // The action has to be offered by name as well, since a screen reader learns from this
        // list what it can do.
        EXPECT_TRUE(tabLabel->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }

    // A list is named by its caption, not by the item it shows.
    TimeZoneRecord greenwich;
    greenwich.Display = greenwich.Std = QStringLiteral("(GMT) Greenwich");
    // Gives the list an item to show, so that its name and its value differ and the two checks
    // below can tell them apart.
    main.historyPage()->setTimeZones({greenwich}, prepareTimeZoneChoice({greenwich}, greenwich.Display));
    QAccessibleInterface *zones = QAccessible::queryAccessibleInterface(main.historyPage()->timeZoneList());
    EXPECT_EQ(zones->text(QAccessible::Name), u"Time Zone");
    EXPECT_EQ(zones->text(QAccessible::Value), u"(GMT) Greenwich");
    // A picture has no text to serve as its name, so what it does must be given as its accessible
    // name.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(main.callPage()->findChild<QWidget *>(QStringLiteral("Picture14")))
                  ->text(QAccessible::Name),
              u"Delete");

    // With a screen reader on, Qt makes a label's interface as the label is
    // made, before it is made pressable: the pressable's interface replaces it.
    QLabel label(QStringLiteral("Tab"), &main);
    // The query itself makes Qt create and cache the plain label's interface, which sets up the
    // case. Without it the check below would pass even if a cached interface were never replaced.
    ASSERT_EQ(QAccessible::queryAccessibleInterface(&label)->role(), QAccessible::StaticText);
    bool pressed = false;
    Pressable::make(&label, QAccessible::PageTab, QStringLiteral("Tab"), QString(), [&] { pressed = true; });
    // Queried again rather than reusing an earlier pointer, because the old interface has been
    // replaced.
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(&label);
    EXPECT_EQ(made->role(), QAccessible::PageTab);
    // Shows that the new interface carries the callback as well as the role; the callback has run
    // when doAction returns.
    made->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(pressed);
}
