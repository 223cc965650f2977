// The demo as a newcomer meets it: the fake operator in its demo form, the
// demo's SIP peer (tests/fixtures/sip/demo_server.xml), the real engine and
// the program's own windows. A call made here is billed by the demo at its end.
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "gui/main_window/main_window.h"
#include "gui/pages/add_funds_page.h"
#include "gui/pages/call_page.h"
#include "gui/pages/history_page.h"
#include "gui/startup/login_form.h"
#include "support/message_answerer.h"
#include "support/program_on_operator.h"
#include "support/sipp_peer.h"
#include "support/telephony_harness.h"
#include "test_support.h"

namespace
{
    class DemoTest : public testing::Test, public ProgramOnOperator<LinphoneEngine>
    {
    protected:
        DemoTest()
            : ProgramOnOperator(QStringLiteral("A:http"), QStringList{QStringLiteral("--demo")})
        {
        }

        void SetUp() override
        {
            ASSERT_NO_FATAL_FAILURE(requireOperatorWithoutBus());
            SippPeer::Options options;
            options.scenario = QStringLiteral("demo_server.xml");
            options.keys = {{QStringLiteral("control"), QString::number(service.controlPort())}};
            options.extraArgs = {QStringLiteral("-mp"), QString::number(TelephonyHarness::freeUdpPort(true)),
                                 QStringLiteral("-rtp_echo")};
            peer = std::make_unique<SippPeer>(options);
            QString error;
            ASSERT_TRUE(peer->start(&error)) << error.toStdString();
            // As scripts/demo.sh sets it up: the peer is the encryption server,
            // and the SIP server behind it is reached through it.
            service.setState({{QStringLiteral("provisioning"),
                               QJsonObject{{QStringLiteral("encryption/server"), peer->address()},
                                           {QStringLiteral("sip/server"),
                                            QStringLiteral("127.0.0.1:%1").arg(TelephonyHarness::freeUdpPort())},
                                           {QStringLiteral("last_call/delay"), QStringLiteral("1")}}}});
            freshState();
            startToLogin();
        }

        // The program and its engine end before the peer they may be registered with.
        void TearDown() override
        {
            program.reset();
            engine.reset();
        }

        void submitLogin(const QString &password)
        {
            LoginForm &login = *program->loginForm();
            login.userNameBox()->setText(QStringLiteral("demo"));
            login.passwordBox()->setText(password);
            login.loginButton()->click();
        }

        QJsonObject newestCall()
        {
            QJsonObject newest;
            for (const QJsonValue &call : service.call("GET", QStringLiteral("/state"))[QStringLiteral("calls")].toArray())
            {
                if (call[QStringLiteral("start")].toInteger() >= newest[QStringLiteral("start")].toInteger())
                    newest = call.toObject();
            }
            return newest;
        }

        std::unique_ptr<SippPeer> peer;
    };
}

TEST_F(DemoTest, AWrongPasswordIsRefusedByTheSipSide)
{
    submitLogin(QStringLiteral("wrong"));
    LoginForm &login = *program->loginForm();
    ASSERT_TRUE(waitFor([&] { return !login.message().isEmpty() && login.loginButton()->isEnabled(); }, 15000));
    EXPECT_EQ(login.message(), u"Login Failed Invalid username or password (4003)");
    EXPECT_FALSE(program->mainWindow()->isVisible());
    // The registration was challenged, and its digest refused.
    EXPECT_EQ(peer->countSent(QStringLiteral("SIP/2.0 401")), 1);
    EXPECT_EQ(peer->countSent(QStringLiteral("SIP/2.0 403")), 1);

    // The right one still gets in after that.
    submitLogin(QStringLiteral("1234"));
    ASSERT_TRUE(waitFor([&] { return program->mainWindow()->isVisible(); }, 15000)) << login.message().toStdString();
    EXPECT_EQ(program->mainWindow()->balanceText(), u"10.00");
}

TEST_F(DemoTest, ACallIsBilledAndShownThenACouponWorksOnce)
{
    submitLogin(QStringLiteral("1234"));
    MainWindow &main = *program->mainWindow();
    ASSERT_TRUE(waitFor([&] { return main.isVisible(); }, 15000)) << program->loginForm()->message().toStdString();
    ASSERT_EQ(main.balanceText(), u"10.00");

    CallPage &call = *main.callPage();
    call.numberField()->setText(QStringLiteral("442071234567"));
    call.dialButton()->click();
    ASSERT_TRUE(waitFor([&] { return fixture->state().call.bConnected; }, 10000));
    ASSERT_TRUE(waitFor([&] { return call.durationText() == u"00:00:02"; }, 5000)) << call.durationText().toStdString();
    call.hangupButton()->click();
    ASSERT_TRUE(waitFor([&] { return !call.lastCallText().isEmpty(); }, 8000)) << call.statusText().toStdString();

    // The demo billed the call it answered: a started minute to the UK.
    const QJsonObject billed = newestCall();
    EXPECT_EQ(billed[QStringLiteral("number")].toString(), u"442071234567");
    const int seconds = billed[QStringLiteral("duration")].toInt();
    EXPECT_GE(seconds, 2);
    EXPECT_LE(seconds, 4);
    EXPECT_EQ(call.lastCallText(), QStringLiteral("Last Call Detail\nCost 0.02\nCountry United Kingdom\nDuration 00:00:0%1").arg(seconds));
    EXPECT_EQ(main.balanceText(), u"9.98");

    // History: that call on top, then the earlier ones a page at a time.
    main.clickTab(MainWindow::historyTab);
    HistoryPage &history = *main.historyPage();
    const auto loaded = [&] { return waitFor([&] { return !history.loading(); }, 15000); };
    ASSERT_TRUE(loaded());
    ASSERT_EQ(history.list()->topLevelItemCount(), 15) << history.message().toStdString();
    QStringList top;
    for (int column = 0; column < history.list()->columnCount(); ++column)
        top << history.list()->topLevelItem(0)->text(column);
    EXPECT_TRUE(top.contains(u"442071234567")) << top.join(u'|').toStdString();
    EXPECT_TRUE(top.contains(u"United Kingdom")) << top.join(u'|').toStdString();
    EXPECT_TRUE(top.contains(u"0.02")) << top.join(u'|').toStdString();
    EXPECT_TRUE(history.nextButton()->isEnabled());
    history.cmdCDRNext_Click();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(history.list()->topLevelItemCount(), 15);
    history.cmdCDRNext_Click();
    ASSERT_TRUE(loaded());
    EXPECT_GT(history.list()->topLevelItemCount(), 0);
    EXPECT_FALSE(history.nextButton()->isEnabled()) << "41 calls fill two pages and part of a third";

    // A demo coupon raises the balance once; the second time the operator's text says why not.
    main.clickTab(MainWindow::addFundsTab);
    AddFundsPage &funds = *main.addFundsPage();
    {
        MessageAnswerer answers;
        funds.couponBox()->setText(QStringLiteral("DEMO-500"));
        funds.rechargeButton()->click();
        ASSERT_TRUE(waitFor([&] { return main.balanceText() == u"14.98"; }, 15000)) << main.balanceText().toStdString();
        EXPECT_EQ(answers.texts, QStringList{QStringLiteral("Account recharged successfully.")});
    }
    {
        MessageAnswerer answers;
        funds.couponBox()->setText(QStringLiteral("DEMO-500"));
        funds.rechargeButton()->click();
        ASSERT_TRUE(waitFor([&] { return !answers.texts.isEmpty() && funds.rechargeButton()->isEnabled(); }, 15000));
        EXPECT_EQ(answers.texts, QStringList{QStringLiteral("Recharge failed (5021)\nERR: Coupon already used")});
    }
    EXPECT_EQ(main.balanceText(), u"14.98");
}
