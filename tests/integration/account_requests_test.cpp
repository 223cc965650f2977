// The rate lookup and the last call detail against the fake operator over HTTPS.
#include <qcoro/qcorotask.h>
#include <QFile>
#include <gtest/gtest.h>

#include "core/account/call_history.h"
#include "core/account/last_call_detail.h"
#include "core/account/rate_lookup.h"
#include "core/account/recharge.h"
#include "core/account/time_zones.h"
#include "support/fake_operator.h"
#include "test_support.h"

namespace
{
    const QString unableRates =
        QStringLiteral("---------------------UNABLE TO RETRIEVE RATES/DESTINATION COUNTRY NAME-------------------");
    const QString unableLastCall =
        QStringLiteral("---------------------UNABLE TO RETRIEVE LAST CALL DETAILS-------------------");

    // Lets a test hand the client blank, malformed or incomplete answers that the operator's
    // normal replies would not contain.
    QJsonObject raw(const QString &body)
    {
        return FakeOperator::behaviour(QStringLiteral("raw"), {{QStringLiteral("body"), body}});
    }

    // GoogleTest builds a new fixture object for each test, so the operator, the program state and
    // the server order start afresh every time.
    class AccountRequestsTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // A fatal failure in SetUp skips the test body, so no test runs without an operator or
            // a login.
            ASSERT_TRUE(service.started()) << service.startError().toStdString();
            state.settings.Debug = QStringLiteral("1");
            state.log.WriteLogMarker(QStringLiteral("test start"));
            ASSERT_TRUE(service.logIn(state)) << state.LastErrorCode.toStdString();
            // Drops what the login itself sent, so the request counts in the tests cover only
            // their own calls.
            service.clearRequests();
        }

        QString logText() const { return dailyLogText(state); }

        void scriptEveryServer(const QString &path, const QJsonObject &behaviour)
        {
            // Cleared first so that behaviour left by an earlier table case cannot answer in place
            // of the new one.
            service.call("POST", QStringLiteral("/script/clear"));
            for (const char *server : {"A", "B", "C"})
                service.script(QString::fromLatin1(server), path, behaviour);
        }

        // From what an earlier lookup left, so that stale values show.
        RateInfo lookUp(const QString &number)
        {
            const RateInfo previous{QStringLiteral("0.0100"), QStringLiteral("United States"), false};
            // LookupRate gives an empty result when it was stopped for exit; the earlier rate then
            // comes back unchanged, still marked not ready. waitFor runs the event loop until the
            // task ends.
            return QCoro::waitFor(LookupRate(state, number, previous)).value_or(previous);
        }

        // Members are destroyed in reverse order, so the operator outlives the program state that
        // talks to it. The reference below needs the fixture to be built before it.
        FakeOperator service;
        StateFixture fixture;
        ProgramState &state = fixture.state();
    };
}

TEST_F(AccountRequestsTest, RateFoundIsTakenAsSentAndItsServerComesFirst)
{
    service.setState({{QStringLiteral("rates"),
                       QJsonObject{{QStringLiteral("44"), QJsonArray{QStringLiteral("  United Kingdom "), QStringLiteral("0.0200")}},
                                   {QString(), QJsonArray{QStringLiteral("Rest of World"), QStringLiteral("0.2500")}}}}});
    service.script(QStringLiteral("A"), FakeOperator::ratePath, FakeOperator::behaviour(QStringLiteral("close")));
    const QStringList servers = state.config.DestinationRateUrls;
    ASSERT_EQ(servers.size(), 3);

    const RateInfo rate = lookUp(QStringLiteral(" 442071234567 "));
    EXPECT_TRUE(rate.bRateReady);
    EXPECT_EQ(rate.sDestination, u"United Kingdom");
    EXPECT_EQ(rate.sRate, u"0.0200");
    const QJsonArray requests = service.requests(FakeOperator::ratePath);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(FakeOperator::param(requests[1], "destination"), u"442071234567");
    EXPECT_EQ(state.config.DestinationRateUrls, (QStringList{servers[1], servers[2], servers[0]}));
}

TEST_F(AccountRequestsTest, OnNetNumbersNeedNoRequest)
{
    for (const char *number : {"11", "1123456", "  11987 "})
    {
        const RateInfo rate = lookUp(QString::fromLatin1(number));
        EXPECT_TRUE(rate.bRateReady) << number;
        EXPECT_EQ(rate.sRate, u"N/A") << number;
        EXPECT_EQ(rate.sDestination, u"On Net Call") << number;
    }
    EXPECT_TRUE(service.requests(FakeOperator::ratePath).isEmpty());
    EXPECT_FALSE(logText().contains(QStringLiteral("Rate Lookup")));
}

TEST_F(AccountRequestsTest, FailedLookupGivesTheErrorTextAndCode)
{
    const struct
    {
        const char *label;
        QJsonObject behaviour; // on every server
        bool stopServers;
        const char *code;
        int requests;
        const char *logLine;
    } cases[] = {
        {"refused", FakeOperator::behaviour(QStringLiteral("err")), false, "5031", 1,
         "Rate Lookup API failed. (5031), Critical Error (ERR: Service refused the request)"},
        {"not xml", raw(QStringLiteral("busy")), false, "5032", 3, "Rate Lookup API failed. (5032), Bad XML"},
        {"no value", raw(QStringLiteral("<r><destination_rate/></r>")), false, "5033",
         3, "Rate Lookup API failed. (5033), Invalid XML"},
        {"empty", raw(QString()), false, "5034", 3, "Rate Lookup API failed. (5034), Blank Response"},
        {"unreachable", {}, true, "4444", 0, "Rate Lookup API failed. (4444),"},
    };
    for (const auto &c : cases)
    {
        if (c.stopServers)
            for (const char *server : {"A", "B", "C"})
                service.stopServer(QString::fromLatin1(server));
        else
            scriptEveryServer(FakeOperator::ratePath, c.behaviour);
        service.clearRequests();

        const RateInfo rate = lookUp(QStringLiteral("4420712345"));
        EXPECT_TRUE(rate.bRateReady) << c.label;
        EXPECT_EQ(rate.sDestination, QStringLiteral("Error (%1)").arg(QLatin1String(c.code))) << c.label;
        EXPECT_EQ(rate.sRate, QString()) << c.label;
        EXPECT_EQ(state.LastErrorCode, QLatin1String(c.code)) << c.label;
        if (c.requests)
        {
            EXPECT_EQ(service.requests(FakeOperator::ratePath).size(), c.requests) << c.label;
        }
        EXPECT_TRUE(logText().contains(QString::fromLatin1(c.logLine))) << c.label;
    }
    EXPECT_EQ(logText().count(unableRates), 5);
}

TEST_F(AccountRequestsTest, AnswerWithoutDestinationNameLeavesTheRateNotReady)
{
    service.script(QStringLiteral("A"), FakeOperator::ratePath,
                   raw(QStringLiteral("<response><destination_rate><value>0.3</value></destination_rate></response>")));
    const RateInfo rate = lookUp(QStringLiteral("4420712345"));
    EXPECT_FALSE(rate.bRateReady);
    EXPECT_TRUE(logText().contains(QStringLiteral("RUN TIME HTTP ERROR - ")));
}

TEST_F(AccountRequestsTest, LastCallDetailAfterACall)
{
    const QJsonValue added = service.call("POST", QStringLiteral("/calls"),
                                          {{QStringLiteral("account"), QStringLiteral("15551234567")},
                                           {QStringLiteral("number"), QStringLiteral("442071234567")},
                                           {QStringLiteral("destination"), QStringLiteral("United Kingdom")},
                                           {QStringLiteral("duration"), 3725},
                                           {QStringLiteral("cost"), QStringLiteral("0.75")}});
    const QString newBalance = added.toObject().value(QStringLiteral("balance")).toString();
    ASSERT_EQ(newBalance, u"11.75");
    service.script(QStringLiteral("A"), FakeOperator::lastCallPath, raw(QString()));
    const QStringList servers = state.config.LastCallUrls;
    state.sBalance = QStringLiteral("12.50");

    const LastCallDetail detail = QCoro::waitFor(FetchLastCallDetail(state));
    ASSERT_TRUE(detail.fetched());
    EXPECT_EQ(detail.sCost, u"0.75");
    EXPECT_EQ(detail.sDestination, u"United Kingdom");
    EXPECT_EQ(detail.sDuration, u"01:02:05");
    EXPECT_EQ(detail.sBalance, newBalance);
    EXPECT_EQ(state.sBalance, newBalance);
    EXPECT_EQ(detail.header(), u"Last Call Detail");
    EXPECT_EQ(LastCallDetail::durationCaption(*detail.sDuration), u"Duration 01:02:05");
    EXPECT_EQ(state.LastErrorCode, u"5039") << "server A answered blank";
    EXPECT_EQ(state.config.LastCallUrls, (QStringList{servers[1], servers[2], servers[0]}));
    EXPECT_TRUE(logText().contains(QStringLiteral("Last Call Detail API failed. (5039), Blank Response")));
}

TEST_F(AccountRequestsTest, LastCallAnswerWithPartsMissingOrBad)
{
    const struct
    {
        const char *label;
        const char *body;
        std::optional<QString> cost, destination, duration;
    } cases[] = {
        {"balance only", "<response><last_call><balance>3.00</balance></last_call></response>", {}, {}, {}},
        {"duration not a number",
         "<response><last_call><cost>0.10</cost><duration>abc</duration><balance>3.00</balance></last_call></response>",
         QStringLiteral("0.10"), {}, {}},
        {"a day and more",
         "<response><last_call><destination_name>Mexico</destination_name><duration>90000</duration>"
         "<balance>3.00</balance></last_call></response>",
         {}, QStringLiteral("Mexico"), QStringLiteral("01:00:00")},
    };
    for (const auto &c : cases)
    {
        service.script(QStringLiteral("*"), FakeOperator::lastCallPath, raw(QString::fromLatin1(c.body)));
        const LastCallDetail detail = QCoro::waitFor(FetchLastCallDetail(state));
        ASSERT_TRUE(detail.fetched()) << c.label;
        EXPECT_EQ(detail.sBalance, u"3.00") << c.label;
        EXPECT_EQ(state.sBalance, u"3.00") << c.label;
        EXPECT_EQ(detail.sCost, c.cost) << c.label;
        EXPECT_EQ(detail.sDestination, c.destination) << c.label;
        EXPECT_EQ(detail.sDuration, c.duration) << c.label;
    }
}

TEST_F(AccountRequestsTest, EveryLastCallServerFailing)
{
    const struct
    {
        const char *label;
        QJsonObject behaviour;
        bool stopServers;
        const char *code;
    } cases[] = {
        {"refused", FakeOperator::behaviour(QStringLiteral("err")), false, "5036"},
        {"not xml", raw(QStringLiteral("busy")), false, "5037"},
        {"no balance", raw(QStringLiteral("<response><last_call><cost>1</cost></last_call></response>")), false, "5038"},
        {"empty", raw(QString()), false, "5039"},
        {"unreachable", {}, true, "4444"},
    };
    for (const auto &c : cases)
    {
        if (c.stopServers)
            for (const char *server : {"A", "B", "C"})
                service.stopServer(QString::fromLatin1(server));
        else
            scriptEveryServer(FakeOperator::lastCallPath, c.behaviour);
        state.sBalance = QStringLiteral("12.50");

        const LastCallDetail detail = QCoro::waitFor(FetchLastCallDetail(state));
        EXPECT_EQ(detail.outcome, LastCallDetail::Outcome::Failed) << c.label;
        EXPECT_EQ(detail.errorCode, QLatin1String(c.code)) << c.label;
        EXPECT_EQ(detail.header(), QStringLiteral("Last Call Detail, Error (%1)").arg(QLatin1String(c.code))) << c.label;
        EXPECT_EQ(state.sBalance, u"12.50") << c.label;
    }
    EXPECT_EQ(logText().count(unableLastCall), 5);
}

namespace
{
    // Each account request, true when it ended as stopped for exit.
    QCoro::Task<bool> rateStopped(ProgramState &state)
    {
        // The rate lookup has no outcome field; an empty optional is its only sign of having been
        // stopped.
        const std::optional<RateInfo> rate = co_await LookupRate(state, QStringLiteral("442071234567"), RateInfo{});
        co_return !rate.has_value();
    }

    QCoro::Task<bool> lastCallStopped(ProgramState &state)
    {
        const LastCallDetail detail = co_await FetchLastCallDetail(state);
        // Stopping is an outcome apart from Failed, so an error must not pass for an exit here.
        co_return detail.outcome == LastCallDetail::Outcome::StoppedForExit;
    }

    // These wrappers share one signature, so the exit test can drive the four differently typed
    // requests through a single table. The state is held by reference and must outlive the task.
    QCoro::Task<bool> historyStopped(ProgramState &state)
    {
        const CallHistoryPage page = co_await LoadCallHistory(state, 0, TimeZoneRecord{});
        co_return page.outcome == CallHistoryPage::Outcome::StoppedForExit;
    }

    QCoro::Task<bool> rechargeStopped(ProgramState &state)
    {
        const RechargeResult result = co_await rechargeCoupon(state, QStringLiteral("C1"));
        co_return result.outcome == RechargeResult::Outcome::StoppedForExit;
    }
}

// Once exit has begun an account request under way is abandoned, no other
// server is asked, nothing more is sent and no record or log line changes.
TEST_F(AccountRequestsTest, ExitAbandonsEveryAccountRequestAndSendsNothingAfter)
{
    const struct
    {
        const char *label;
        QString path;
        QCoro::Task<bool> (*run)(ProgramState &);
    } cases[] = {
        {"rate lookup", FakeOperator::ratePath, rateStopped},
        {"last call detail", FakeOperator::lastCallPath, lastCallStopped},
        {"call history", QStringLiteral("/vantor/call_history"), historyStopped},
        {"recharge", QStringLiteral("/vantor/funding"), rechargeStopped},
    };
    for (const auto &c : cases)
    {
        StateFixture exiting; // exit cannot be undone: a program of its own
        ProgramState &program = exiting.state();
        program.settings.Debug = QStringLiteral("1");
        ASSERT_TRUE(service.logIn(program)) << c.label << ": " << program.LastErrorCode.toStdString();
        service.call("POST", QStringLiteral("/script/clear"));
        service.script(QStringLiteral("A"), c.path, FakeOperator::behaviour(QStringLiteral("delay"), {{QStringLiteral("seconds"), 30}}));
        service.clearRequests();

        QObject context;
        bool ended = false;
        bool stopped = false;
        QCoro::connect(c.run(program), &context, [&](bool value) {
            stopped = value;
            ended = true;
        });
        ASSERT_TRUE(waitFor([&] { return service.requests(c.path).size() == 1; }, 15000)) << c.label;
        ASSERT_FALSE(ended) << c.label;
        program.sBalance = QStringLiteral("before");
        program.LastErrorCode = QStringLiteral("before");
        const QString logBefore = dailyLogText(program);
        program.beginExit();
        EXPECT_TRUE(waitFor([&] { return ended; }, 15000)) << c.label << ": the request under way is abandoned";
        EXPECT_TRUE(stopped) << c.label;
        EXPECT_EQ(dailyLogText(program), logBefore) << c.label;
        EXPECT_EQ(program.sBalance, u"before") << c.label;
        EXPECT_EQ(program.LastErrorCode, u"before") << c.label;

        // Asked again after exit began: stopped before anything is sent.
        EXPECT_TRUE(QCoro::waitFor(c.run(program))) << c.label;
        EXPECT_EQ(service.requests(c.path).size(), 1) << c.label << ": no other server, nothing after";
        EXPECT_EQ(program.sBalance, u"before") << c.label;
    }
}
