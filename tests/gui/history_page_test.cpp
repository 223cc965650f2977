// The History page against the fake operator over real HTTP(S): pages of
// calls in the chosen time zone, the four displays and the paging buttons.
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "core/account/call_history.h"
#include "gui/main_window/main_window.h"
#include "gui/pages/history_page.h"
#include "support/fake_operator.h"
#include "support/fixed_zones.h"
#include "test_support.h"

using namespace fixed_zones;

namespace
{
    // Logs in to the fake operator first and only then builds the window on the logged-in state.
    // No call is listed until a test opens the history tab.
    class HistoryPageTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(service.started()) << service.startError().toStdString();
            ASSERT_TRUE(service.logIn(state)) << state.LastErrorCode.toStdString();
            main = std::make_unique<MainWindow>(state);
            page = main->historyPage();
            // The bias is in minutes and is added to local time to get GMT, so its sign is the
            // reverse of the label's: five and a half hours ahead is -(5 * 60 + 30) = -330.
            const TimeZones zones = {zoneWithBias(0, "(GMT) Greenwich"), zoneWithBias(-330, "(GMT+05:30) India")};
            page->setTimeZones(zones, prepareTimeZoneChoice(zones, QStringLiteral("(GMT+05:30) India")));
        }

        // Call 0 is the newest and each further one starts a second earlier, so the number's
        // ending tells a call's place in the list: 442070 comes first and 4420714 is the
        // fifteenth.
        void callsMade(int count, const QString &country = {})
        {
            QJsonArray calls;
            for (int i = 0; i < count; ++i)
                calls.append(QJsonObject{{QStringLiteral("account"), state.settings.UserId},
                                         {QStringLiteral("number"), QStringLiteral("44207%1").arg(i)},
                                         {QStringLiteral("destination"), country},
                                         {QStringLiteral("duration"), 65},
                                         {QStringLiteral("start"), aprilCall - i}});
            service.setState({{QStringLiteral("calls"), calls}});
        }

        // The page's request is awaited; this waits for what it shows.
        void loaded() const { EXPECT_TRUE(waitFor([&] { return !page->loading(); }, 15000)); }

        FakeOperator service;
        StateFixture fixture;
        ProgramState &state = fixture.state();
        // Declared after the state it is built on, so it is destroyed first. The page pointer
        // below is taken from this window and is valid only as long as the window is.
        std::unique_ptr<MainWindow> main;
        HistoryPage *page = nullptr;
    };
}

// Walks forward through 30 calls, one step past their end, and then back to the start by leaving
// the tab. The buttons are checked at each stop.
TEST_F(HistoryPageTest, PagesOfCallsInTheChosenZone)
{
    EXPECT_EQ(state.settings.TimeZone, u"(GMT+05:30) India");
    callsMade(30); // two full pages: the second is the last
    main->clickTab(MainWindow::historyTab);
    loaded();
    ASSERT_TRUE(page->list()->isVisibleTo(page)) << page->message().toStdString();
    ASSERT_EQ(page->list()->topLevelItemCount(), 15);
    const QTreeWidgetItem *newest = page->list()->topLevelItem(0);
    EXPECT_EQ(newest->text(0), u"04/20/2011");
    // The chosen zone is 5:30 ahead of GMT, so this stands for 14:33:53 GMT on the same day.
    EXPECT_EQ(newest->text(1), u"20:03:53");
    // 65 seconds are one minute and five.
    EXPECT_EQ(newest->text(2), u"00:01:05");
    EXPECT_EQ(newest->text(3), u"442070");
    EXPECT_TRUE(page->nextButton()->isEnabled()) << "a full page";
    EXPECT_FALSE(page->previousButton()->isEnabled()) << "the first page";

    page->nextButton()->click();

    loaded();
    ASSERT_EQ(page->list()->topLevelItemCount(), 15);
    // The second page starts with call 15, whose number is "44207" followed by 15.
    EXPECT_EQ(page->list()->topLevelItem(0)->text(3), u"4420715");
    EXPECT_TRUE(page->nextButton()->isEnabled()) << "a full page, though the last";
    EXPECT_TRUE(page->previousButton()->isEnabled());

    // Next on the full last page: the service has nothing more.
    page->nextButton()->click();
    loaded();
    // A full page cannot tell whether another follows, so the end shows only when a request comes
    // back empty. Previous stays usable, as it is the way back to the calls.
    EXPECT_EQ(page->message(), u"No more calls found.");
    EXPECT_FALSE(page->nextButton()->isEnabled());
    EXPECT_TRUE(page->previousButton()->isEnabled());
    EXPECT_TRUE(page->refreshButton()->isVisibleTo(page));

    // Another tab and back: the first page again.
    main->clickTab(0);
    main->clickTab(MainWindow::historyTab);
    loaded();
    EXPECT_EQ(page->list()->topLevelItemCount(), 15);
    // Coming back to the tab must also reset the stored offset, or the next request would go on
    // from the old place.
    EXPECT_EQ(state.history.intCdrOffset, 0);
}

// One call fewer than a page holds, so the page itself shows that nothing follows and Next has no
// reason to be enabled.
TEST_F(HistoryPageTest, FourteenCallsLeaveNextDisabled)
{
    callsMade(14);
    main->clickTab(MainWindow::historyTab);
    loaded();
    EXPECT_EQ(page->list()->topLevelItemCount(), 14);
    EXPECT_FALSE(page->nextButton()->isEnabled());
    EXPECT_FALSE(page->previousButton()->isEnabled());
}

// Three different outcomes on one page: an empty list, no server reachable, and a server that
// answers with an error. Each must leave Refresh usable for the next attempt.
TEST_F(HistoryPageTest, NoCallsAndFailuresShowTheirText)
{
    callsMade(0);
    main->clickTab(MainWindow::historyTab);
    loaded();
    EXPECT_EQ(page->message(), u"No calls found.");
    EXPECT_FALSE(page->nextButton()->isVisibleTo(page));

    // All three servers have to stop, as a single one still running could answer in place of the
    // others.
    for (const char *name : {"A", "B", "C"})
        service.stopServer(QString::fromLatin1(name));
    page->refreshButton()->click();
    loaded();
    EXPECT_EQ(page->message(), u"Error (4444)");
    EXPECT_TRUE(page->refreshButton()->isEnabled());
    EXPECT_FALSE(page->list()->isVisibleTo(page));
    EXPECT_FALSE(page->nextButton()->isVisibleTo(page));
    EXPECT_FALSE(page->previousButton()->isVisibleTo(page));

    // An "ERR:" answer stops the walk at the first server.
    for (const char *name : {"A", "B", "C"})
        service.call("POST", QStringLiteral("/servers/start"), {{QStringLiteral("server"), QString::fromLatin1(name)}});
    // Forgets the earlier requests, so the count at the end covers only the last refresh.
    service.clearRequests();
    service.script(QStringLiteral("A"), QStringLiteral("/vantor/call_history"), FakeOperator::behaviour(QStringLiteral("err")));
    page->refreshButton()->click();
    loaded();
    EXPECT_EQ(page->message(), u"Error (5026)");
    // B and C are running again and could have answered, so a single request shows that they were
    // not asked.
    EXPECT_EQ(service.requests(QStringLiteral("/vantor/call_history")).size(), 1);
}

TEST_F(HistoryPageTest, ChoosingAZoneStoresItsName)
{
    page->timeZoneList()->setCurrentIndex(0);
    // Qt sends activated only when a person picks an entry, not when setCurrentIndex changes it,
    // so the test sends the signal itself. Entry 0 is not the zone SetUp chose, so the stored name
    // has to change.
    emit page->timeZoneList()->activated(0);
    EXPECT_EQ(state.settings.TimeZone, page->timeZoneList()->itemText(0));
    EXPECT_EQ(page->selectedZone().Display, page->timeZoneList()->itemText(0));
}

// Uses a full page and a country name too wide for its column, which puts the layout under
// pressure in both directions.
TEST_F(HistoryPageTest, TheColumnsFitTheListAndALongCountryReadsWholeInItsTip)
{
    const QString country = QStringLiteral("United Kingdom of Great Britain and Northern Ireland");
    callsMade(15, country);
    // Column widths and the viewport's size are real only once the window has been shown and laid
    // out.
    main->show();
    main->clickTab(MainWindow::historyTab);
    loaded();
    QTreeWidget *list = page->list();
    ASSERT_EQ(list->topLevelItemCount(), 15);
    const QTreeWidgetItem *row = list->topLevelItem(0);
    EXPECT_EQ(row->text(4), country);
    EXPECT_EQ(row->toolTip(4), country);

    // As laid out, and again once a vertical scroll bar takes its share of the room.
    for (const auto policy : {Qt::ScrollBarAsNeeded, Qt::ScrollBarAlwaysOn})
    {
        list->setVerticalScrollBarPolicy(policy);
        // The list's own delayed layout (rows, scroll bars) is done.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();

        int total = 0;
        for (int i = 0; i < list->columnCount(); ++i)
            total += list->columnWidth(i);
        const int room = list->viewport()->width();
        EXPECT_LE(total, room) << policy;
        // Sharing the room in whole pixels can lose up to a pixel for each column, and that is all
        // the unused room allowed.
        EXPECT_GE(total, room - list->columnCount()) << policy << ": the room is used";
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << policy;
        // Only if the column really cuts the name is the tip checked above needed.
        EXPECT_LT(list->columnWidth(4), list->fontMetrics().horizontalAdvance(country)) << "the name is cut";
    }
    // A full page is seen whole.
    EXPECT_LE(list->visualItemRect(list->topLevelItem(14)).bottom(), list->viewport()->height());
}

// A button that gets disabled loses the focus in Qt, so the page has to see to it that a keyboard
// user still has a place to go on from after each load.
TEST_F(HistoryPageTest, AButtonPressedFromTheKeyboardKeepsTheFocusOnThePageWhileItLoads)
{
    callsMade(30);
    main->show();
    main->activateWindow();
    ASSERT_TRUE(waitFor([&] { return main->isActiveWindow(); }, 5000));
    main->clickTab(MainWindow::historyTab);
    loaded();
    // The steps build on each other: to the second page, past the end of the 30 calls, back again,
    // and a refresh. Previous can keep the focus in the third step only because that step does not
    // yet reach the first page, where it would be disabled.
    const struct
    {
        QPushButton *pressed;
        QPushButton *focusAfter;
    } steps[] = {
        {page->nextButton(), page->nextButton()},
        // The last page: Next goes disabled, Refresh takes the focus.
        {page->nextButton(), page->refreshButton()},
        {page->previousButton(), page->previousButton()},
        {page->refreshButton(), page->refreshButton()},
    };
    for (const auto &step : steps)
    {
        SCOPED_TRACE(step.pressed->text().toStdString());
        // click() alone does not move the focus, so the button gets it first, as the Tab key would
        // give it.
        step.pressed->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), step.pressed);
        step.pressed->click();
        loaded();
        EXPECT_EQ(QApplication::focusWidget(), step.focusAfter)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    }
}
