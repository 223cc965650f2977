// The Add Funds page against the fake operator over real HTTP(S): a coupon
// recharge, its notices and the balance in the header.
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "gui/main_window/main_window.h"
#include "gui/pages/add_funds_page.h"
#include "support/fake_operator.h"
#include "support/message_answerer.h"
#include "test_support.h"

namespace
{
    // Each test starts logged in, on the Add Funds page, with 12.50 in the header. A failed ASSERT
    // in SetUp keeps the test body from running, so the bodies use `main` and `page` without a
    // null check.
    class AddFundsPageTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(service.started()) << service.startError().toStdString();
            state.settings.Debug = QStringLiteral("1");
            ASSERT_TRUE(service.logIn(state)) << state.LastErrorCode.toStdString();
            // Drops what the login sent, so that the request counts in the tests hold only their
            // own traffic.
            service.clearRequests();
            main = std::make_unique<MainWindow>(state);
            // Set on the window alone, as a known mark: a test tells that the balance was
            // refreshed when the text is no longer 12.50, and that it was left alone when it still
            // is.
            main->setBalanceText(QStringLiteral("12.50"));
            main->SelectTab(MainWindow::addFundsTab);
            page = main->addFundsPage();
        }

        // What the pointer is while a notice shows: the program's override
        // cursor (none), the notice's own and the page's.
        struct PointersAtNotice
        {
            bool overridden = false;
            Qt::CursorShape notice = Qt::BlankCursor;
            Qt::CursorShape page = Qt::BlankCursor;
        };

        // Fills `noted` with one entry for each box the answerer sees. The callback keeps `noted`
        // by reference, so the list has to exist for as long as notices can still appear.
        void notePointers(MessageAnswerer &answers, QList<PointersAtNotice> &noted)
        {
            answers.seen = [this, &noted](QWidget *box) {
                noted << PointersAtNotice{QApplication::overrideCursor() != nullptr, box->cursor().shape(),
                                          page->cursor().shape()};
            };
        }

        static void expectArrowOverNotices(const QList<PointersAtNotice> &noted, const char *label)
        {
            // Without this check a run in which no notice was seen would pass, as the loop would
            // have nothing to compare. An ASSERT here leaves only this helper; the calling test
            // goes on.
            ASSERT_FALSE(noted.isEmpty()) << label;
            for (const PointersAtNotice &pointers : noted)
            {
                EXPECT_FALSE(pointers.overridden) << label;
                EXPECT_EQ(pointers.notice, Qt::ArrowCursor) << label;
                EXPECT_EQ(pointers.page, Qt::ArrowCursor) << label << ": the wait pointer is gone before the notice";
            }
        }

        // One entry per recorded funding request, repeats included, so comparing with a one-item
        // list also shows that the coupon was not sent twice.
        QStringList couponsSent()
        {
            QStringList sent;
            for (const QJsonValue &request : service.requests(QStringLiteral("/vantor/funding")))
                sent << FakeOperator::param(request, "coupon");
            return sent;
        }

        // The order matters at the end of a test: members are destroyed from the last to the
        // first, so the window goes before the state it was built on, and the operator goes last.
        FakeOperator service;
        StateFixture fixture;
        ProgramState &state = fixture.state();
        std::unique_ptr<MainWindow> main;
        AddFundsPage *page = nullptr;
    };
}

TEST_F(AddFundsPageTest, ACouponRechargesAndTheBalanceFollowsTheNotice)
{
    // The coupon has a blank inside it, so "  C 10  " must arrive as "C 10": trimming takes the
    // ends and leaves the middle.
    service.setState({{QStringLiteral("coupons"), QJsonObject{{QStringLiteral("C 10"), QStringLiteral("10.00")}}}});
    MessageAnswerer answers;
    QList<PointersAtNotice> pointers;
    notePointers(answers, pointers);
    QString balanceWhileNoticeShown;
    page->couponBox()->setText(QStringLiteral("  C 10  "));
    // Samples the header while the notice is up and keeps the first value found. If the timer
    // never catches a visible notice the string stays empty, and the later comparison with 12.50
    // fails instead of passing unnoticed.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget *window : QApplication::topLevelWidgets())
        {
            if (window->objectName() == u"frmMessageBox" && window->isVisible() && balanceWhileNoticeShown.isEmpty())
                balanceWhileNoticeShown = main->balanceText();
        }
    });
    watch.start(1);
    page->rechargeButton()->click();
    // Busy while the request runs: the button refuses, the page (and only the
    // page) shows the wait pointer, Return in the box sends nothing more.
    EXPECT_FALSE(page->rechargeButton()->isEnabled());
    EXPECT_EQ(page->cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Stands in for Return while the first request is still running. Its effect is checked further
    // down, where couponsSent() must hold a single coupon.
    emit page->couponBox()->returnPressed();
    // The balance is the last thing to change, after the notice closes, so once this wait ends the
    // notice's text and the pointers have been noted.
    ASSERT_TRUE(waitFor([&] { return main->balanceText() != u"12.50"; }, 15000)) << answers.texts.join(u'|').toStdString();
    EXPECT_EQ(page->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(answers.texts, QStringList{QStringLiteral("Account recharged successfully.")});
    expectArrowOverNotices(pointers, "recharged");
    EXPECT_EQ(couponsSent(), QStringList{QStringLiteral("C 10")}) << "sent trimmed";
    EXPECT_EQ(balanceWhileNoticeShown, u"12.50") << "the balance changes once the notice is closed";
    EXPECT_FALSE(main->balanceText().isEmpty());
    EXPECT_NE(main->balanceText(), u"12.50");
    // Compared with the session's own value, so the test does not depend on the amount the
    // operator works out.
    EXPECT_EQ(main->balanceText(), state.sBalance);
    EXPECT_TRUE(page->couponBox()->text().isEmpty());
    EXPECT_TRUE(page->rechargeButton()->isEnabled());
}

TEST_F(AddFundsPageTest, EmptyCouponsAndFailuresGiveTheirNotices)
{
    // The rows run in order against one operator. The row that stops the servers has to stay last,
    // because nothing starts them again.
    const struct
    {
        const char *label;
        const char *coupon;
        std::function<void(FakeOperator &)> breakService;
        const char *notice;
        // How many servers the program should try: none for blanks, one when the first server
        // answers with a refusal, three when A, B and C are all down.
        int sent;
    } cases[] = {
        {"blanks only", "   ", nullptr, "You need to enter coupon number.", 0},
        {"a coupon the service refuses", "NOPE", nullptr, "Recharge failed (5021)\nERR: Invalid coupon number", 1},
        {"every server down", "C1",
         [](FakeOperator &s) {
             for (const char *name : {"A", "B", "C"})
                 s.stopServer(QString::fromLatin1(name));
         },
         "Recharge failed (4444)\n", 3},
    };
    state.log.WriteLogMarker(QStringLiteral("test start")); // the log is written to a file that exists
    for (const auto &c : cases)
    {
        service.clearRequests();
        if (c.breakService)
            c.breakService(service);
        // Marks where the log ends before the click, so that only lines written by this case are
        // read below.
        const qsizetype logBefore = dailyLogText(state).size();
        MessageAnswerer answers;
        QList<PointersAtNotice> pointers;
        notePointers(answers, pointers);
        page->couponBox()->setText(QString::fromLatin1(c.coupon));
        page->rechargeButton()->click();
        ASSERT_TRUE(waitFor([&] { return page->rechargeButton()->isEnabled(); }, 15000)) << c.label;
        EXPECT_EQ(answers.texts, QStringList{QString::fromUtf8(c.notice)}) << c.label;
        expectArrowOverNotices(pointers, c.label);
        EXPECT_EQ(page->couponBox()->text(), QString::fromLatin1(c.coupon)) << c.label << ": the coupon stays";
        EXPECT_TRUE(page->rechargeButton()->isEnabled()) << c.label;
        EXPECT_EQ(main->balanceText(), u"12.50") << c.label;
        if (!c.breakService)
        {
            EXPECT_EQ(couponsSent().size(), c.sent) << c.label;
        }
        // What the program tried, from its log: a stopped server records nothing.
        QStringList tried;
        // Takes the address out of each funding line: the 6 skips "URL = " itself, and section()
        // cuts at the question mark, so "URL = X/vantor/funding?q" gives "X/vantor/funding".
        for (const QString &line : dailyLogText(state).mid(logBefore).split(u'\n'))
        {
            if (line.contains(u"URL = ") && line.contains(u"/vantor/funding"))
                tried << line.mid(line.indexOf(u"URL = ") + 6).section(u'?', 0, 0);
        }
        // Checks order as well as number: the tries must be the first `sent` addresses of the
        // operator's list. With 0 both lists are empty; with 1 a refusal must not lead to a try at
        // the next server.
        EXPECT_EQ(tried, service.urls(QStringLiteral("/vantor/funding")).mid(0, c.sent)) << c.label;
    }
}

TEST_F(AddFundsPageTest, OpeningThePageEmptiesTheBoxes)
{
    page->couponBox()->setText(QStringLiteral("123"));
    // SetUp already opened the page, so the test leaves it first to make the next call a real
    // opening.
    main->SelectTab(0);
    main->SelectTab(MainWindow::addFundsTab);
    EXPECT_TRUE(page->couponBox()->text().isEmpty());
}

TEST_F(AddFundsPageTest, TheFieldLabelsShareOneFontThatFits)
{
    const QList<QLabel *> labels = {page->findChild<QLabel *>(QStringLiteral("lblRecharge1")),
                                    page->findChild<QLabel *>(QStringLiteral("lblRecharge2")),
                                    page->findChild<QLabel *>(QStringLiteral("lblRecharge4")),
                                    page->findChild<QLabel *>(QStringLiteral("lblRecharge5"))};
    for (QLabel *label : labels)
    {
        // findChild() gives null for a name it can't find; stopping here keeps the lines below
        // from using it.
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->font().toString(), labels.first()->font().toString()) << label->objectName().toStdString();
        EXPECT_TRUE(label->font().bold()) << label->objectName().toStdString();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
            << label->objectName().toStdString() << " is cut";
    }
}

TEST_F(AddFundsPageTest, RechargeIsReachedByTabAndPressedByReturn)
{
    MessageAnswerer answers;
    QPushButton *recharge = page->rechargeButton();
    EXPECT_EQ(recharge->objectName(), u"cmdRecharge");
    EXPECT_EQ(recharge->cursor().shape(), Qt::PointingHandCursor);
    main->show();
    // A widget has keyboard focus only in the active window, hence the show, the activation and
    // the wait before Tab is sent.
    main->activateWindow();
    page->couponBox()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitFor([&] { return page->couponBox()->hasFocus(); }, 2000));

    // The voucher boxes are disabled: the next stop is the button.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(page->couponBox(), &tab);
    ASSERT_TRUE(recharge->hasFocus()) << (QApplication::focusWidget()
                                              ? QApplication::focusWidget()->objectName().toStdString()
                                              : "none");

    QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(recharge, &down);
    QCoreApplication::sendEvent(recharge, &up);
    // The button is also enabled before the press takes effect, so waiting for that alone could
    // end too early; the notice must have been seen too.
    ASSERT_TRUE(waitFor([&] { return !answers.texts.isEmpty() && recharge->isEnabled(); }, 15000));
    EXPECT_EQ(answers.texts, QStringList{QStringLiteral("You need to enter coupon number.")});
}

// The coupon box's own keys: Ctrl+A takes the whole coupon; Ctrl+Shift+A
// types nothing and keeps the selection; neither sends anything.
TEST_F(AddFundsPageTest, CtrlASelectsTheCouponAndCtrlShiftATypesNothing)
{
    QLineEdit *box = page->couponBox();
    box->setText(QStringLiteral("C 10"));
    // Puts the cursor mid-text with nothing selected, so the full selection can only come from the
    // key press.
    box->setCursorPosition(2);
    const auto press = [box](Qt::KeyboardModifiers modifiers) {
        // The event carries a printable letter, so a box that took the key as typing would show
        // it.
        const QString typed = modifiers & Qt::ShiftModifier ? QStringLiteral("A") : QStringLiteral("a");
        QKeyEvent down(QEvent::KeyPress, Qt::Key_A, modifiers, typed);
        QCoreApplication::sendEvent(box, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, modifiers);
        QCoreApplication::sendEvent(box, &up);
    };
    press(Qt::ControlModifier);
    EXPECT_EQ(box->selectedText(), u"C 10");
    // The whole coupon is still selected here, so a typed letter would replace it and leave "A" as
    // the text.
    press(Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(box->selectedText(), u"C 10");
    EXPECT_EQ(box->text(), u"C 10");
    EXPECT_TRUE(service.requests(QStringLiteral("/vantor/funding")).isEmpty());
}
