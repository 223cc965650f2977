// The probe that tells whether the SIP server's port is there, against UDP
// sockets of the test's own on 127.0.0.1.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

#include "core/telephony/server_probe.h"
#include "support/loopback_udp.h"

namespace
{
    std::optional<ServerProbe::Answer> probeOnce(ServerProbe &probe, const std::function<void()> &meanwhile = {})
    {
        std::optional<ServerProbe::Answer> answer;
        probe.setListener([&](ServerProbe::Answer a) { answer = a; });
        probe.probe();
        QElapsedTimer timer;
        timer.start();
        while (!answer && timer.elapsed() < 3000)
        {
            if (meanwhile)
                meanwhile();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return answer;
    }

    QString entryFor(int port)
    {
        return QStringLiteral("127.0.0.1:%1").arg(port);
    }
}

TEST(ServerProbe, TellsAClosedPortFromAnOpenOneAndTheirChanges)
{
    const int fd = bindLoopbackUdp(0);
    ASSERT_GE(fd, 0);
    const int port = boundPort(fd);
    ServerProbe probe;
    ASSERT_TRUE(probe.aim(entryFor(port)));
    EXPECT_EQ(probeOnce(probe), ServerProbe::Answer::Open);
    // What reached the "server": the keep-alive and nothing else.
    char bytes[16] = {};
    EXPECT_EQ(::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT), 4);
    EXPECT_EQ(QByteArray(bytes, 4), QByteArray("\r\n\r\n"));

    ::close(fd);
    EXPECT_EQ(probeOnce(probe), ServerProbe::Answer::Refused);
    // The refusal's round trip on loopback: the wait shrinks to its floor.
    EXPECT_EQ(probe.waitMs(), ServerProbe::shortestWaitMs);
    EXPECT_EQ(probeOnce(probe), ServerProbe::Answer::Refused);

    const int again = bindLoopbackUdp(port);
    ASSERT_GE(again, 0);
    EXPECT_EQ(probeOnce(probe), ServerProbe::Answer::Open);
    ::close(again);
}

TEST(ServerProbe, OnlyANumericAddressAndPortIsProbed)
{
    ServerProbe probe;
    for (const char *entry :
         {"sip.example.org:5060", "127.0.0.1", "127.0.0.1:0", "127.0.0.1:70000", "", "1.2.3.4:5:6", "[::1]:5060"})
        EXPECT_FALSE(probe.aim(QString::fromLatin1(entry))) << entry;
    EXPECT_FALSE(probe.isAimed());
    EXPECT_EQ(ServerProbe::routeSource(QStringLiteral("127.0.0.1:5060")), u"127.0.0.1");
    EXPECT_TRUE(ServerProbe::routeSource(QStringLiteral("name:5060")).isEmpty());
}

// A server that floods the probe's socket is read a little at a time: the
// answer still comes and the loop goes on turning.
TEST(ServerProbe, AFloodingServerHoldsNothing)
{
    const int fd = bindLoopbackUdp(0);
    ASSERT_GE(fd, 0);
    ServerProbe probe;
    ASSERT_TRUE(probe.aim(entryFor(boundPort(fd))));
    // Learn the probe's own address from its first keep-alive.
    ASSERT_EQ(probeOnce(probe), ServerProbe::Answer::Open);
    sockaddr_in from{};
    socklen_t length = sizeof from;
    char bytes[16];
    ASSERT_EQ(::recvfrom(fd, bytes, sizeof bytes, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &length), 4);
    const QByteArray junk(1400, 'x');
    int sent = 0;
    const auto flood = [&] {
        for (int i = 0; i < 200; ++i)
            sent += ::sendto(fd, junk.constData(), junk.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), length)
                    > 0;
    };
    QElapsedTimer longestTurn;
    qint64 longest = 0;
    for (int round = 0; round < 20; ++round)
    {
        longestTurn.start();
        EXPECT_EQ(probeOnce(probe, flood), ServerProbe::Answer::Open) << round;
        longest = std::max(longest, longestTurn.elapsed());
    }
    EXPECT_GT(sent, 1000);
    // A stall detector, not a speed: each answer within a second.
    EXPECT_LT(longest, 1000);
    ::close(fd);
}
