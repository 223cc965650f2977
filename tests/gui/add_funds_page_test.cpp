// The Add Funds page against the fake operator over real HTTP(S): a coupon
// recharge, its notices and the balance in the header.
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
    class AddFundsPageTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(service.started()) << service.startError().toStdString();
            state.settings.Debug = QStringLiteral("1");
            ASSERT_TRUE(service.logIn(state)) << state.LastErrorCode.toStdString();
            service.clearRequests();
            main = std::make_unique<MainWindow>(state);
            main->setBalanceText(QStringLiteral("12.50"));
            main->SelectTab(MainWindow::addFundsTab);
            page = main->addFundsPage();
        }

        QStringList couponsSent()
        {
            QStringList sent;
            for (const QJsonValue &request : service.requests(QStringLiteral("/vantor/funding")))
                sent << FakeOperator::param(request, "coupon");
            return sent;
        }

        FakeOperator service;
        StateFixture fixture;
        ProgramState &state = fixture.state();
        std::unique_ptr<MainWindow> main;
        AddFundsPage *page = nullptr;
    };
}

TEST_F(AddFundsPageTest, ACouponRechargesAndTheBalanceFollowsTheNotice)
{
    service.setState({{QStringLiteral("coupons"), QJsonObject{{QStringLiteral("C 10"), QStringLiteral("10.00")}}}});
    MessageAnswerer answers;
    QString balanceWhileNoticeShown;
    page->couponBox()->setText(QStringLiteral("  C 10  "));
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
    emit page->couponBox()->returnPressed();
    ASSERT_TRUE(waitFor([&] { return main->balanceText() != u"12.50"; }, 15000)) << answers.texts.join(u'|').toStdString();
    EXPECT_EQ(page->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(answers.texts, QStringList{QStringLiteral("Account recharged successfully.")});
    EXPECT_EQ(couponsSent(), QStringList{QStringLiteral("C 10")}) << "sent trimmed";
    EXPECT_EQ(balanceWhileNoticeShown, u"12.50") << "the balance changes once the notice is closed";
    EXPECT_FALSE(main->balanceText().isEmpty());
    EXPECT_NE(main->balanceText(), u"12.50");
    EXPECT_EQ(main->balanceText(), state.sBalance);
    EXPECT_TRUE(page->couponBox()->text().isEmpty());
    EXPECT_TRUE(page->rechargeButton()->isEnabled());
}

TEST_F(AddFundsPageTest, EmptyCouponsAndFailuresGiveTheirNotices)
{
    const struct
    {
        const char *label;
        const char *coupon;
        std::function<void(FakeOperator &)> breakService;
        const char *notice;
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
    for (const auto &c : cases)
    {
        service.clearRequests();
        if (c.breakService)
            c.breakService(service);
        MessageAnswerer answers;
        page->couponBox()->setText(QString::fromLatin1(c.coupon));
        page->rechargeButton()->click();
        ASSERT_TRUE(waitFor([&] { return page->rechargeButton()->isEnabled(); }, 15000)) << c.label;
        EXPECT_EQ(answers.texts, QStringList{QString::fromUtf8(c.notice)}) << c.label;
        EXPECT_EQ(page->couponBox()->text(), QString::fromLatin1(c.coupon)) << c.label << ": the coupon stays";
        EXPECT_TRUE(page->rechargeButton()->isEnabled()) << c.label;
        EXPECT_EQ(main->balanceText(), u"12.50") << c.label;
        if (!c.breakService)
        {
            EXPECT_EQ(couponsSent().size(), c.sent) << c.label;
        }
    }
}

TEST_F(AddFundsPageTest, OpeningThePageEmptiesTheBoxes)
{
    page->couponBox()->setText(QStringLiteral("123"));
    main->SelectTab(0);
    main->SelectTab(MainWindow::addFundsTab);
    EXPECT_TRUE(page->couponBox()->text().isEmpty());
}
