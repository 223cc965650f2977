// Requests to silent, dropping, trickling and breaking servers while the
// thread's event loop goes on: each ends as that server's failure after its
// time-out, the walk goes on, and an exit abandons it with nothing written.
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/account/call_history.h"
#include "core/account/last_call_detail.h"
#include "core/account/time_zones.h"
#include "core/api/balance.h"
#include "core/api/provisioning.h"
#include "support/event_loop_probe.h"
#include "support/fake_operator.h"
#include "test_support.h"

namespace
{

    // A loopback port whose listening socket never accepts and whose queue is
    // full: a connection attempt gets no answer at all, as from a firewall
    // that drops packets or a host that is gone.
    class DroppingListener
    {
    public:
        DroppingListener()
        {
            m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
            ::listen(m_fd, 0);
            socklen_t length = sizeof address;
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
            m_port = ntohs(address.sin_port);
            // One connection fills the queue; the kernel drops later SYNs.
            m_filler.connectToHost(QHostAddress::LocalHost, m_port);
            m_filler.waitForConnected(2000);
        }
        ~DroppingListener() { ::close(m_fd); }
        Q_DISABLE_COPY_MOVE(DroppingListener)

        QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }

    private:
        int m_fd = -1;
        quint16 m_port = 0;
        QTcpSocket m_filler;
    };

    class ApiWaitTest : public testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE(service.started()) << service.startError().toStdString(); }

        // A state logged in, with short time-outs: a server that does not
        // answer fails after 1.3 s (connect) or 2.8 s (the whole request).
        std::unique_ptr<StateFixture> loggedIn()
        {
            auto fixture = std::make_unique<StateFixture>();
            ProgramState &state = fixture->state();
            EXPECT_TRUE(service.logIn(state)) << state.LastErrorCode.toStdString();
            state.settings.Debug = QStringLiteral("1");
            state.log.WriteLogMarker(QStringLiteral("test start"));
            state.settings.ConnectTimeout = 300;
            state.settings.ReceiveTimeout = 500;
            service.clearRequests();
            return fixture;
        }

        struct Fault
        {
            const char *label;
            QJsonObject behaviour; // on server A; empty: the dropping listener instead
        };
        const std::vector<Fault> faults{
            {"accepts and never answers", FakeOperator::behaviour(QStringLiteral("delay"), {{QStringLiteral("seconds"), 30}})},
            {"drops the connection attempt", {}},
            {"trickles", FakeOperator::behaviour(QStringLiteral("trickle"), {{QStringLiteral("bytes"), 1}, {QStringLiteral("seconds"), 0.5}})},
            {"closes mid-answer", FakeOperator::behaviour(QStringLiteral("truncate"))},
        };

        // The balance servers: the faulty one first, then a good one.
        void faultyFirst(ProgramState &state, const Fault &fault, const DroppingListener &dropping)
        {
            service.call("POST", QStringLiteral("/script/clear"));
            QString first = service.urls(FakeOperator::balancePath)[0];
            if (fault.behaviour.isEmpty())
                first = dropping.url(FakeOperator::balancePath);
            else
                service.script(QStringLiteral("A"), FakeOperator::balancePath, fault.behaviour);
            state.config.BalanceUrls = {first, service.urls(FakeOperator::balancePath)[1]};
        }

        FakeOperator service;
    };
}

TEST_F(ApiWaitTest, EachFaultFailsThatServerAndTheWalkGoesOnWhileTheThreadRuns)
{
    DroppingListener dropping;
    for (const Fault &fault : faults)
    {
        auto fixture = loggedIn();
        ProgramState &state = fixture->state();
        faultyFirst(state, fault, dropping);
        const EventLoopProbe probe;
        EXPECT_TRUE(QCoro::waitFor(queryBalance(state))) << fault.label;
        EXPECT_EQ(state.sBalance, u"12.50") << fault.label;
        EXPECT_EQ(state.LastErrorCode, u"4444") << fault.label;
        EXPECT_EQ(dailyLogText(state).count(QStringLiteral("Balance API failed. (4444),")), 1) << fault.label;
        // Waiting on the thread would hold the timer for a time-out, 1.3 s at least.
        EXPECT_LT(probe.worstLatenessMs(), 700) << fault.label;
    }
}

TEST_F(ApiWaitTest, ExitAbandonsARequestAtOnceAndWritesNothingAfter)
{
    DroppingListener dropping;
    for (const Fault &fault : {faults[0], faults[1], faults[2]})
    {
        auto fixture = loggedIn();
        ProgramState &state = fixture->state();
        faultyFirst(state, fault, dropping);
        state.sBalance = QStringLiteral("before");
        QObject context;
        bool ended = false;
        bool asked = true;
        QCoro::connect(queryBalance(state), &context, [&](bool value) {
            asked = value;
            ended = true;
        });
        QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(300)));
        ASSERT_FALSE(ended) << fault.label;
        const QString logBefore = dailyLogText(state);
        state.bExiting = true;
        state.apiClient.abandonAll();
        EXPECT_TRUE(ended) << fault.label << ": the walk ended inside the exit";
        EXPECT_FALSE(asked) << fault.label;
        EXPECT_EQ(state.sBalance, u"before") << fault.label;
        ASSERT_TRUE(logBefore.contains(QStringLiteral("BALANCE API REQUEST/RESPONSE"))) << fault.label;
        EXPECT_EQ(dailyLogText(state), logBefore) << fault.label;
        EXPECT_EQ(state.apiClient.transport().transfersUnderWay(), 0);
    }
}

// A request that a timer starts while another walk waits between servers
// runs in its turn: each is sent once, the digests' nonce counts rise in the
// order the requests were sent and every one is accepted.
TEST_F(ApiWaitTest, ARequestStartedDuringAWalkRunsBetweenItsServers)
{
    auto fixture = loggedIn();
    ProgramState &state = fixture->state();
    service.script(QStringLiteral("A"), FakeOperator::historyPath,
                   FakeOperator::behaviour(QStringLiteral("delay"), {{QStringLiteral("seconds"), 30}}));
    TimeZoneRecord zone;
    QObject context;
    bool historyEnded = false;
    CallHistoryPage page;
    QCoro::connect(LoadCallHistory(state, 0, zone), &context, [&](CallHistoryPage value) {
        page = std::move(value);
        historyEnded = true;
    });
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(200)));
    const LastCallDetail detail = QCoro::waitFor(FetchLastCallDetail(state));
    EXPECT_TRUE(detail.fetched());
    ASSERT_TRUE(waitFor([&] { return historyEnded; }, 10000));
    EXPECT_NE(page.outcome, CallHistoryPage::Outcome::Failed) << page.errorCode.toStdString();

    const QJsonArray requests = service.requests();
    QStringList order;
    int lastNc = 0;
    for (const QJsonValue &request : requests)
    {
        const QJsonObject fields = request.toObject();
        order << fields.value(QStringLiteral("path")).toString() + u'@' + fields.value(QStringLiteral("server")).toString();
        const int nc = FakeOperator::param(request, "nc").toInt(nullptr, 16);
        EXPECT_GT(nc, lastNc) << order.join(u' ').toStdString();
        lastNc = nc;
    }
    EXPECT_EQ(order, (QStringList{FakeOperator::historyPath + QStringLiteral("@A"),
                                  FakeOperator::lastCallPath + QStringLiteral("@A"),
                                  FakeOperator::historyPath + QStringLiteral("@B")}));
    for (qsizetype i = 1; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].toObject().value(QStringLiteral("verdict")).toString(), u"ok") << i;
}
