// The service API client against the fake operator over real HTTP(S) on 127.0.0.1.
#include <qcoro/qcorotask.h>
#include <QElapsedTimer>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

#include "core/client/api_client.h"
#include "core/api/balance.h"
#include "core/api/provisioning.h"
#include "core/api/server_walk.h"
#include "core/foundation/scrambler.h"
#include "core/startup/startup_authentication.h"
#include "support/fake_operator.h"
#include "test_support.h"

namespace
{

    // Scripts an answer with an exact status, body and content type, so a test decides every byte
    // the client has to judge. The default type is XML; the error page cases pass text/html.
    QJsonObject raw(int status, const QString &body, const QString &contentType = QStringLiteral("text/xml"))
    {
        return FakeOperator::behaviour(QStringLiteral("raw"), {{QStringLiteral("status"), status},
                                                               {QStringLiteral("body"), body},
                                                               {QStringLiteral("content_type"), contentType}});
    }

    // A program pointed at the fake operator's three servers, with the log on.
    class ApiClientTest : public testing::Test
    {
    protected:
        // A failed ASSERT here keeps the test body from running, so no test talks to a server that
        // did not start. Debug has to be "1" before the marker and the requests, since the tests
        // read their evidence from the log and failures are logged only while it is on.
        void SetUp() override
        {
            ASSERT_TRUE(service.started()) << service.startError().toStdString();
            service.pointAt(state);
            state.settings.Debug = QStringLiteral("1");
            state.log.WriteLogMarker(QStringLiteral("test start"));
        }

        QStringList urls(const QString &path) const { return service.urls(path); }

        // Start-up authentication and provisioning, as the program's start does.
        void logIn()
        {
            // A failed ASSERT leaves only this helper, not the test that called it; the test still
            // records the failure. Authentication comes first because provisioning without a
            // session id sends nothing and still reports ok.
            ASSERT_TRUE(awaitAuthentication(state)) << state.LastErrorCode.toStdString();
            ASSERT_TRUE(QCoro::waitFor(provisionAPIZCall(state)).ok);
            // Forgets the two start-up requests, so that counts and indexes in a test begin with
            // its own. The session's nonce count is not reset: authentication used 1 and
            // provisioning 2, so the next request carries 00000003.
            service.clearRequests();
        }

        QString logText() const { return dailyLogText(state); }

        // Declaration order matters: state refers into fixture and must come after it, and
        // destruction runs backwards, so the fake servers outlive the program state that is
        // connected to them.
        FakeOperator service;
        StateFixture fixture;
        ProgramState &state = fixture.state();
    };
}

TEST_F(ApiClientTest, StartUpProvisionAndBalance)
{
    ASSERT_TRUE(awaitAuthentication(state));
    EXPECT_FALSE(state.apiClient.session.sSessionId.isEmpty());
    EXPECT_EQ(state.apiClient.session.intNonceCount, 1);

    ASSERT_TRUE(QCoro::waitFor(provisionAPIZCall(state)).ok);
    const QJsonArray provision = service.requests(QStringLiteral("/vantor/provision"));
    ASSERT_EQ(provision.size(), 1);
    // The first request after the start-up is the second digest of the session.
    EXPECT_EQ(FakeOperator::param(provision[0], "nc"), u"00000002");
    EXPECT_EQ(FakeOperator::param(provision[0], "version"), u"1.0.0");
    EXPECT_EQ(provision[0].toObject().value(QStringLiteral("user_agent")).toString(), u"kalimbara winpc/1.0.0");
    EXPECT_EQ(provision[0].toObject().value(QStringLiteral("verdict")).toString(), u"ok");
    EXPECT_EQ(state.config.BalanceUrls, urls(FakeOperator::balancePath));

    QCoro::waitFor(queryBalance(state));
    EXPECT_EQ(state.sBalance, u"12.50");
    const QJsonArray balance = service.requests(FakeOperator::balancePath);
    ASSERT_EQ(balance.size(), 1);
    EXPECT_EQ(FakeOperator::param(balance[0], "nc"), u"00000003");
    EXPECT_EQ(FakeOperator::param(balance[0], "account"), u"15551234567");
    const QJsonObject headers = balance[0].toObject().value(QStringLiteral("headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        EXPECT_TRUE(it.key().compare(u"Accept", Qt::CaseInsensitive) != 0) << "curl's Accept header was sent";

    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral(":------------BALANCE API REQUEST/RESPONSE------------\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("&pin=***&session_id=")));
    EXPECT_FALSE(log.contains(QStringLiteral("pin=4321")));
}

TEST_F(ApiClientTest, ExpiredSessionIsRenewedAndTheRequestRepeatedWithCountTwo)
{
    logIn();
    const QString oldSession = state.apiClient.session.sSessionId;
    service.script(QStringLiteral("A"), FakeOperator::balancePath, FakeOperator::behaviour(QStringLiteral("expired")));
    QCoro::waitFor(queryBalance(state));
    EXPECT_EQ(state.sBalance, u"12.50");

    const QJsonArray requests = service.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].toObject().value(QStringLiteral("verdict")).toString(), u"scripted:expired");
    EXPECT_EQ(requests[1].toObject().value(QStringLiteral("path")).toString(), u"/auth");
    EXPECT_EQ(FakeOperator::param(requests[1], "nc"), u"00000001");
    EXPECT_EQ(requests[2].toObject().value(QStringLiteral("path")).toString(), FakeOperator::balancePath);
    EXPECT_EQ(FakeOperator::param(requests[2], "nc"), u"00000002");
    EXPECT_EQ(requests[2].toObject().value(QStringLiteral("verdict")).toString(), u"ok");
    EXPECT_NE(state.apiClient.session.sSessionId, oldSession);

    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral(":BALANCE API REQUEST UN-AUTHORIZED, SESSION-EXPIRES = TRUE\n")));
    EXPECT_TRUE(log.contains(QStringLiteral(":--------NEW SESSION CREATED. NONCE COUNT INITIALIZED.-------\n")));
    EXPECT_EQ(UnscrambleText(state.store.ReadSetting(QStringLiteral("AUTHURLS")), shippedScramblePhrase),
              urls(QStringLiteral("/auth")).join(u','));
}

TEST_F(ApiClientTest, StaleChallengeRepeatsWithoutAuthenticating)
{
    logIn();
    service.script(QStringLiteral("A"), FakeOperator::balancePath, FakeOperator::behaviour(QStringLiteral("stale")));
    QCoro::waitFor(queryBalance(state));
    EXPECT_EQ(state.sBalance, u"12.50");
    const QJsonArray requests = service.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(FakeOperator::param(requests[0], "nc"), u"00000003");
    EXPECT_EQ(FakeOperator::param(requests[1], "nc"), u"00000004");
    EXPECT_EQ(requests[1].toObject().value(QStringLiteral("verdict")).toString(), u"ok");
    EXPECT_TRUE(logText().contains(QStringLiteral(":BALANCE API REQUEST UN-AUTHORIZED, STALE = TRUE\n")));
}

TEST_F(ApiClientTest, EndlessChallengesAreBounded)
{
    logIn();
    service.scriptAlways(QStringLiteral("*"), FakeOperator::balancePath,
                         FakeOperator::behaviour(QStringLiteral("stale")));
    EXPECT_EQ(
        QCoro::waitFor(CallApi(state, service.base(QStringLiteral("A")) + FakeOperator::balancePath, ApiKind::Balance)).kind,
        ApiCallResult::Kind::NoAnswer);
    EXPECT_EQ(service.requests(FakeOperator::balancePath).size(), maxChallenges);
    EXPECT_TRUE(logText().contains(QStringLiteral("BALANCE API REQUEST ABANDONED AFTER 3 CHALLENGES IN A ROW")));
}

TEST_F(ApiClientTest, ServerThatTimesOutGoesToTheBackOfTheList)
{
    logIn();
    state.settings.ConnectTimeout = 300;
    state.settings.ReceiveTimeout = 300;
    service.script(QStringLiteral("A"), FakeOperator::ratePath,
                   FakeOperator::behaviour(QStringLiteral("delay"), {{QStringLiteral("seconds"), 5}}));
    ApiQuery query;
    query.destination = QStringLiteral("442071234567");
    const WalkResult walk = QCoro::waitFor(walkServerList(state, ApiKind::DestRate, query));
    EXPECT_TRUE(walk.succeeded);
    EXPECT_EQ(walk.server, urls(FakeOperator::ratePath)[1]);
    EXPECT_EQ(state.LastErrorCode, u"4444");
    EXPECT_EQ(state.config.DestinationRateUrls,
              (QStringList{urls(FakeOperator::ratePath)[1], urls(FakeOperator::ratePath)[2],
                           urls(FakeOperator::ratePath)[0]}));

    service.clearRequests();
    EXPECT_TRUE(QCoro::waitFor(walkServerList(state, ApiKind::DestRate, query)).succeeded);
    const QJsonArray next = service.requests();
    ASSERT_EQ(next.size(), 1);
    EXPECT_EQ(next[0].toObject().value(QStringLiteral("server")).toString(), u"B");
}

namespace
{
    // One way for server A to fail, with the code and log text expected for it. logLine is matched
    // as a part of the log, so an entry may stop before wording that comes from the transport.
    struct FailureCase
    {
        const char *label;
        QJsonObject behaviour;
        const char *code;
        const char *logLine;
    };
}

TEST_F(ApiClientTest, EachFailureOfTheFirstServerIsClassifiedAndTheNextOneAsked)
{
    logIn();
    const FailureCase cases[] = {
        {"not xml", raw(200, QStringLiteral("Service temporarily unavailable")), "5017", "Balance API failed. (5017), Bad XML"},
        {"no success node", raw(200, QStringLiteral("<balance><currency>USD</currency></balance>")), "5018",
         "Balance API failed. (5018), Invalid XML"},
        {"empty", raw(200, QString()), "5019", "Balance API failed. (5019), Blank Response"},
        {"html 500",
         raw(500, QStringLiteral("<!DOCTYPE html><html><head><title>500</title></head><body><p>Internal error<br></body></html>"),
             QStringLiteral("text/html")),
         "5017", "Balance API failed. (5017), Bad XML"},
        {"connection closed", FakeOperator::behaviour(QStringLiteral("close")), "4444", "Balance API failed. (4444),"},
    };
    for (const FailureCase &c : cases)
    {
        service.script(QStringLiteral("A"), FakeOperator::balancePath, c.behaviour);
        state.LastErrorCode.clear();
        QCoro::waitFor(queryBalance(state));
        EXPECT_EQ(state.sBalance, u"12.50") << c.label;
        EXPECT_EQ(state.LastErrorCode, QString::fromLatin1(c.code)) << c.label;
        EXPECT_TRUE(logText().contains(QString::fromLatin1(c.logLine))) << c.label;
    }
}

TEST_F(ApiClientTest, CriticalAnswerAnywhereStopsTheWalk)
{
    logIn();
    const struct
    {
        QString body;
        const char *quoted;
    } cases[] = {
        {QStringLiteral("<html><head><title>x</title></head><body>err: account barred</body></html>"),
         "Rate Lookup API failed. (5031), Critical Error (err: account barred)"},
        {QStringLiteral("<rate>Err: no such destination</rate>"),
         "Rate Lookup API failed. (5031), Critical Error (<rate>Err: no such destination</rate>)"},
    };
    for (const auto &c : cases)
    {
        service.clearRequests();
        service.script(QStringLiteral("A"), FakeOperator::ratePath, raw(200, c.body));
        const WalkResult walk = QCoro::waitFor(walkServerList(state, ApiKind::DestRate));
        EXPECT_FALSE(walk.succeeded);
        EXPECT_EQ(state.LastErrorCode, u"5031");
        EXPECT_EQ(service.requests(FakeOperator::ratePath).size(), 1) << "the other servers must not be asked";
        EXPECT_TRUE(logText().contains(QString::fromLatin1(c.quoted))) << c.quoted;
    }
}

TEST_F(ApiClientTest, EveryBalanceServerUnreachable)
{
    logIn();
    for (const char *server : {"A", "B", "C"})
        service.stopServer(QString::fromLatin1(server));
    QCoro::waitFor(queryBalance(state));
    // With no server left the balance text itself carries the failure, built from the last error
    // code, so whatever displays sBalance shows the error in its place.
    EXPECT_EQ(state.sBalance, u"Error (4444)");
    EXPECT_TRUE(logText().contains(QStringLiteral("---------------------UNABLE TO RETRIEVE BALANCE-------------------")));
}

// Whatever the server does with its connections between requests, each
// request is answered; a connection kept open serves the next request, and
// a new one resumes the TLS session of the last.
TEST_F(ApiClientTest, RequestsAreAnsweredWhetherTheServerKeepsOrClosesItsConnections)
{
    const QJsonObject server{{QStringLiteral("server"), QStringLiteral("A")}};
    auto with = [](QJsonObject body, const char *key, bool value) {
        body.insert(QString::fromLatin1(key), value);
        return body;
    };
    struct Case
    {
        const char *name;
        std::function<void()> between; // what the server does before each later request
        bool sameConnection;
    };
    const std::vector<Case> cases{
        {"keeps them", [] {}, true},
        {"closes each after its answer",
         [&] { service.call("POST", QStringLiteral("/servers/connections"), with(server, "keep_alive", false)); }, false},
        {"drops the idle one",
         [&] { service.call("POST", QStringLiteral("/servers/connections"), with(server, "drop_idle", true)); }, false},
        {"restarts",
         [&] {
             service.stopServer(QStringLiteral("A"));
             service.call("POST", QStringLiteral("/servers/start"), server);
         },
         false},
    };
    logIn();
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        service.call("POST", QStringLiteral("/servers/connections"), with(server, "keep_alive", true));
        service.clearRequests();
        for (int i = 0; i < 3; ++i)
        {
            if (i > 0)
                c.between();
            state.sBalance.clear();
            QCoro::waitFor(queryBalance(state));
            EXPECT_EQ(state.sBalance, u"12.50");
        }
        const QJsonArray balance = service.requests(FakeOperator::balancePath);
        ASSERT_EQ(balance.size(), 3);
        for (int i = 0; i < 3; ++i)
        {
            const QJsonObject request = balance[i].toObject();
            EXPECT_EQ(request.value(QStringLiteral("server")).toString(), u"A");
            EXPECT_EQ(request.value(QStringLiteral("verdict")).toString(), u"ok");
            if (i == 0)
                continue;
            const int connection = request.value(QStringLiteral("connection")).toInt();
            const int before = balance[i - 1].toObject().value(QStringLiteral("connection")).toInt();
            EXPECT_EQ(connection == before, c.sameConnection) << "request " << i;
            if (!c.sameConnection)
            {
                EXPECT_TRUE(request.value(QStringLiteral("tls_resumed")).toBool()) << "request " << i;
            }
        }
    }
}

TEST_F(ApiClientTest, BalanceIsShownExactlyAsSent)
{
    logIn();
    service.script(QStringLiteral("A"), FakeOperator::balancePath,
                   raw(200, QStringLiteral("<r><balance><value>USD 1,234.5</value></balance></r>")));
    QCoro::waitFor(queryBalance(state));
    EXPECT_EQ(state.sBalance, u"USD 1,234.5");
}

TEST_F(ApiClientTest, APasswordOfAnyCharactersIsSentWholeAndNeverLogged)
{
    logIn();
    const QString account = QStringLiteral("15550001111");
    for (const QString &pin : {QStringLiteral("ab cd"), QStringLiteral("p\u00e4ss w\u00f6rd")})
    {
        service.setState({{QStringLiteral("subscribers"),
                           QJsonArray{QJsonObject{{QStringLiteral("account"), account}, {QStringLiteral("pin"), pin},
                                                  {QStringLiteral("balance"), QStringLiteral("3.00")}}}}});
        state.settings.UserId = account;
        state.settings.Password = pin;
        QCoro::waitFor(queryBalance(state));
        EXPECT_EQ(state.sBalance, u"3.00") << pin.toStdString() << " " << state.LastErrorCode.toStdString();
    }

    // An "&" inside the password goes as it always has; the log masks all of
    // it, in the request and where an answer echoes it.
    state.settings.Password = QStringLiteral("ab&Zq~x");
    service.script(QStringLiteral("A"), FakeOperator::balancePath,
                   raw(200, QStringLiteral("<r><balance><value>1</value></balance><pin>ab&amp;Zq~x</pin></r>")));
    QCoro::waitFor(queryBalance(state));
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("&pin=***&session_id="))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("<pin>***</pin>"))) << log.toStdString();
    // Texts no random token of the log (nonces, session ids) can hold.
    for (const char *secret : {"ab cd", "ab%20cd", "Zq~x", "w\u00f6rd", "w%C3%B6rd"})
        EXPECT_FALSE(log.contains(QString::fromUtf8(secret))) << secret;
}

TEST_F(ApiClientTest, ProvisioningFillsTheConfiguration)
{
    service.setState({{QStringLiteral("provisioning"),
                       QJsonObject{{QStringLiteral("encryption/server"),
                                    QJsonArray{QStringLiteral("sip:127.0.0.1:5070"), QStringLiteral("SIP:127.0.0.1:5071"),
                                               QStringLiteral("127.0.0.1:sip:5072")}},
                                   {QStringLiteral("sip/codec"), QString()},
                                   {QStringLiteral("http/connect_timeout"), QJsonArray{QStringLiteral("1500")}},
                                   {QStringLiteral("http/receive_timeout"), QString()}}}});
    ASSERT_TRUE(awaitAuthentication(state));
    ASSERT_TRUE(QCoro::waitFor(provisionAPIZCall(state)).ok);
    const ServiceConfig &config = state.config;
    EXPECT_EQ(config.EncryptionServers, (QStringList{QStringLiteral("127.0.0.1:5070"), QStringLiteral("SIP:127.0.0.1:5071"),
                                                     QStringLiteral("127.0.0.1:5072")}));
    EXPECT_EQ(config.sCodec, u"g729 g723");
    EXPECT_EQ(config.ProvisionUrls, urls(QStringLiteral("/vantor/provision?")));
    EXPECT_EQ(UnscrambleText(state.store.ReadSetting(QStringLiteral("PROVISIONURLS")), shippedScramblePhrase),
              urls(QStringLiteral("/vantor/provision?")).join(u','));
    EXPECT_EQ(state.settings.ConnectTimeout, 1500);
    EXPECT_EQ(state.settings.ReceiveTimeout, 4000);
    EXPECT_EQ(state.store.ReadSetting(QStringLiteral("CONNECT_TIMEOUT")), u"1500");
    EXPECT_EQ(state.store.ReadSetting(QStringLiteral("RECEIVE_TIMEOUT")), u"4000");
    EXPECT_EQ(config.sLatestVersion, u"1.0.0");
    EXPECT_FALSE(config.DownloadUrls.isEmpty());
    EXPECT_FALSE(config.sAboutContent.isEmpty());
    EXPECT_EQ(config.intLastCallDelay, 5);
    EXPECT_NE(config.intProvisionTimestamp, 0);

    // A provisioned time-out that would take the bound away is stored as unset.
    service.setState({{QStringLiteral("provisioning"),
                       QJsonObject{{QStringLiteral("http/connect_timeout"), QJsonArray{QStringLiteral("-10000")}},
                                   {QStringLiteral("http/receive_timeout"), QJsonArray{QStringLiteral("-1")}}}}});
    ASSERT_TRUE(QCoro::waitFor(provisionAPIZCall(state)).ok);
    EXPECT_EQ(state.store.ReadSetting(QStringLiteral("CONNECT_TIMEOUT")), u"2000");
    EXPECT_EQ(state.store.ReadSetting(QStringLiteral("RECEIVE_TIMEOUT")), u"4000");

    // Without the codec element the codec stays as it was.
    service.setState({{QStringLiteral("provisioning"), QJsonObject{{QStringLiteral("sip/codec"), QJsonValue::Null}}}});
    state.config.sCodec = QStringLiteral("PCMU");
    ASSERT_TRUE(QCoro::waitFor(provisionAPIZCall(state)).ok);
    EXPECT_EQ(state.config.sCodec, u"PCMU");
}

TEST_F(ApiClientTest, MalformedProvisioningStopsAtTheElementAndKeepsWhatCameBefore)
{
    // A null leaves the element out of the answer: for a single value that is a missing element,
    // for a list an empty one. "soon" is no number, and 99999999999 is one but exceeds 2147483647,
    // the largest value of the 32-bit timestamp.
    const struct
    {
        const char *element;
        QJsonValue value;
        int error;
    } cases[] = {
        {"about/content", QJsonValue::Null, ProvisionError::missingElement},
        {"funding/url", QJsonValue::Null, ProvisionError::emptyList},
        {"last_call/delay", QJsonArray{QStringLiteral("soon")}, ProvisionError::notANumber},
        {"api_timestamp", QJsonArray{QStringLiteral("99999999999")}, ProvisionError::outOfRange},
    };
    for (const auto &c : cases)
    {
        service.call("POST", QStringLiteral("/reset"));
        service.setState({{QStringLiteral("provisioning"), QJsonObject{{QString::fromLatin1(c.element), c.value}}}});
        // Emptied so that the encryption servers found at the end can only come from this pass.
        // The authentication and provisioning lists are then put back, because the next two calls
        // need servers to ask.
        state.config = {};
        state.config.ProvisionUrls = urls(QStringLiteral("/vantor/provision?"));
        state.config.AuthUrls = urls(QStringLiteral("/auth"));
        ASSERT_TRUE(awaitAuthentication(state));
        const ProvisionResult result = QCoro::waitFor(provisionAPIZCall(state));
        EXPECT_FALSE(result.ok) << c.element;
        EXPECT_EQ(result.errorNumber, c.error) << c.element;
        EXPECT_EQ(result.errorElement, QString::fromLatin1(c.element));
        EXPECT_FALSE(state.config.EncryptionServers.isEmpty()) << "filled before the fault";
    }
}

TEST_F(ApiClientTest, ProvisioningWithoutSessionSendsNothing)
{
    state.apiClient.session.sSessionId.clear();
    // ok here means only that nothing went wrong, not that the configuration was filled.
    EXPECT_TRUE(QCoro::waitFor(provisionAPIZCall(state)).ok);
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(ApiClientTest, CriticalProvisioningAnswerEndsTheWalkAtOnce)
{
    ASSERT_TRUE(awaitAuthentication(state));
    service.clearRequests();
    service.script(QStringLiteral("A"), QStringLiteral("/vantor/provision"), FakeOperator::behaviour(QStringLiteral("err")));
    const ProvisionResult result = QCoro::waitFor(provisionAPIZCall(state));
    EXPECT_FALSE(result.ok);
    // Tells the two kinds of failure apart: the walk got no usable answer, as opposed to an answer
    // whose elements could not be read, which would set errorNumber and errorElement.
    EXPECT_FALSE(result.malformed());
    EXPECT_EQ(state.LastErrorCode, u"5011");
    EXPECT_EQ(service.requests().size(), 1);
    EXPECT_TRUE(logText().contains(QStringLiteral("UNABLE TO RETRIEVE VARIOUS API URLS")));
}

TEST_F(ApiClientTest, ErrorPageIsTheAnswer)
{
    const QString page = QStringLiteral("<html><body>Internal error</body></html>");
    service.script(QStringLiteral("A"), QStringLiteral("/vantor/balance"), raw(500, page, QStringLiteral("text/html")));
    const ApiResponse response = QCoro::waitFor(
        ApiRequest(state, service.base(QStringLiteral("A")) + FakeOperator::balancePath + QStringLiteral("?account=1"),
                   ApiKind::Balance));
    EXPECT_EQ(response.kind, ApiResponse::Kind::Answered);
    EXPECT_EQ(response.body, page);
    EXPECT_TRUE(logText().contains(QStringLiteral(":RESPONSE = ") + page + u'\n'));
}

// Time-outs of 0 mean the defaults for the request; the settings keep what they hold.
TEST_F(ApiClientTest, ZeroTimeoutsMeanTheDefaults)
{
    state.settings.ConnectTimeout = 0;
    state.settings.ReceiveTimeout = 0;
    service.script(QStringLiteral("A"), FakeOperator::balancePath,
                   FakeOperator::behaviour(QStringLiteral("delay"), {{QStringLiteral("seconds"), 1}}));
    const ApiResponse response = QCoro::waitFor(
        ApiRequest(state, service.base(QStringLiteral("A")) + FakeOperator::balancePath + QStringLiteral("?account=1"),
                   ApiKind::Balance));
    EXPECT_EQ(response.kind, ApiResponse::Kind::Answered) << "a 1 s answer is within the default 4 s";
    EXPECT_EQ(state.settings.ConnectTimeout, 0);
    EXPECT_EQ(state.settings.ReceiveTimeout, 0);
}

TEST_F(ApiClientTest, RefreshCheckProvisionsAgainOnlyAfterTheInterval)
{
    logIn();
    const qint32 provisioned = state.config.intProvisionTimestamp;
    state.config.sRefresh = QStringLiteral("3600");
    // The edge of the interval: exactly 3600 s after the last provisioning is not yet due, 3601 s
    // is. Both times are the service's timestamps held in the state, so the test moves the clock
    // by setting a field instead of waiting.
    state.apiClient.session.intApiTimestamp = provisioned + 3600;
    QCoro::waitFor(provisionRefreshCheck(state));
    EXPECT_TRUE(service.requests().isEmpty());

    state.apiClient.session.intApiTimestamp = provisioned + 3601;
    QCoro::waitFor(provisionRefreshCheck(state));
    EXPECT_EQ(service.requests(QStringLiteral("/vantor/provision")).size(), 1);
    // The new timestamp is the session's service time, so the next interval is counted from this
    // provisioning.
    EXPECT_EQ(state.config.intProvisionTimestamp, provisioned + 3601);
}

// Transport failures that need no server at all.
namespace
{
    class TransportFailureTest : public testing::Test
    {
    protected:
        StateFixture fixture;
        ProgramState &state = fixture.state();

        QString logText() const { return dailyLogText(state); }
    };

    // A label longer than 63 characters fails inside the resolver itself, so
    // the test never sends a query off this machine.
    constexpr auto transportFailed = ApiResponse::Kind::TransportFailed;

    // The scheme has to be https: plain http to a remote host is refused earlier, and the resolver
    // would never be reached.
    QString unresolvableUrl()
    {
        return QStringLiteral("https://") + QString(64, u'x') + QStringLiteral(".invalid/vantor/provision?version=1");
    }
}

TEST_F(TransportFailureTest, UnresolvableHostGivesErrorAndTheKindsLine)
{
    state.log.WriteLogMarker(QStringLiteral("start"));
    // The error code must be set with the log off as well as on, but the log line is written only
    // in the second pass, hence the count of one below.
    for (const char *debug : {"0", "1"})
    {
        state.settings.Debug = QString::fromLatin1(debug);
        state.LastErrorCode.clear();
        EXPECT_EQ(QCoro::waitFor(ApiRequest(state, unresolvableUrl(), ApiKind::Provision)).kind, transportFailed);
        EXPECT_EQ(state.LastErrorCode, u"4444");
    }
    const QString log = logText();
    EXPECT_EQ(log.count(QStringLiteral("Provision API failed. (4444),")), 1) << "only while the log is on";
    // The line ends with the transport's own error number; 6 is libcurl's code for a host that
    // could not be resolved.
    EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("Provision API failed\\. \\(4444\\),[^\\n]+-----6\\n"))));
    EXPECT_TRUE(log.contains(QStringLiteral(":") + QString(66, u'-') + u'\n'));

    EXPECT_EQ(QCoro::waitFor(ApiRequest(state, unresolvableUrl(), ApiKind::RechargeAcctPin)).kind, transportFailed);
    EXPECT_EQ(state.LastErrorCode, u"4444");
    // For this kind the log line says UNKNOWN although LastErrorCode is 4444 as for the others, so
    // the two cannot be derived from each other.
    EXPECT_TRUE(logText().contains(QStringLiteral("Recharge(Account/Pin) API failed. (UNKNOWN),")));
}


TEST_F(TransportFailureTest, PlainHttpOnlyToThisMachine)
{
    state.settings.Debug = QStringLiteral("1");
    state.log.WriteLogMarker(QStringLiteral("start"));
    // Refused before any connection is made.
    EXPECT_EQ(QCoro::waitFor(ApiRequest(state, QStringLiteral("http://api1.kalimbara.example/vantor/balance?x=1"),
                                         ApiKind::Balance))
                  .kind,
              transportFailed);
    // The refusal is reported like any transport failure, with code 4444, so a walk needs no
    // special case for it; only the text tells the reason. The fake operator's http URLs pass
    // because they point to 127.0.0.1.
    EXPECT_TRUE(logText().contains(QStringLiteral("Balance API failed. (4444),Only https is allowed for a remote server")));
}
