/*
 * Checks how the login form's name, password and remember choice become settings, a new client
 * port and a started walk. The scripted engine's journal shows whether a start went out and on
 * which port. An empty name or password returns before any of that, leaving engine and port alone.
 */
#include <QSet>
#include <gtest/gtest.h>

#include "core/startup/login_action.h"
#include "support/scripted_engine.h"
#include "support/telephony_harness.h"

namespace
{
    class LoginActionTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
            // Outside the 5050 to 5200 range that new ports come from, so a replaced port is
            // recognisable.
            h.state.settings.ClientPort = 4002;
            h.state.config.EncryptionServers = {QStringLiteral("127.0.0.1:5070")};
            h.state.config.SipServers = {QStringLiteral("127.0.0.1:5060")};
        }

        // Declared before the harness, which is constructed with a reference to it.
        ScriptedEngine engine;
        TelephonyHarness h{engine};
    };
}

TEST_F(LoginActionTest, EmptyBoxesSendNothing)
{
    EXPECT_EQ(startLogin(h.state, h.walk, {QString(), QStringLiteral("pw"), false}), LoginStart::NoUserName);
    EXPECT_EQ(startLogin(h.state, h.walk, {QStringLiteral("user"), QString(), false}), LoginStart::NoPassword);
    EXPECT_TRUE(engine.journal.isEmpty());
    EXPECT_EQ(h.state.settings.ClientPort, 4002);
}

TEST_F(LoginActionTest, StartsTheWalkWithTrimmedCredentialsOnANewPort)
{
    // Seeded so that its absence afterwards is the unchecked box's doing.
    h.state.store.WriteSetting(QStringLiteral("REGISTER_SETTINGS"), QStringLiteral("REMEMBER"), QStringLiteral("1"));
    EXPECT_EQ(startLogin(h.state, h.walk, {QStringLiteral(" 1001 "), QStringLiteral(" secret "), false}),
              LoginStart::Started);
    EXPECT_EQ(h.state.settings.UserId, u"1001");
    EXPECT_EQ(h.state.settings.Password, u"secret");
    // Unchecked: the remembered values go.
    EXPECT_EQ(h.state.store.ReadSetting(QStringLiteral("REMEMBER")), QString());
    const int first = h.state.settings.ClientPort;
    EXPECT_GE(first, 5050);
    EXPECT_LE(first, 5200);
    EXPECT_EQ(engine.entries(QStringLiteral("sipxInitialize ")).size(), 1);
    EXPECT_TRUE(engine.entries(QStringLiteral("sipxInitialize ")).first().contains(QStringLiteral("port=%1").arg(first)));

    // A blank-only name is not empty for the check and goes out trimmed.
    EXPECT_EQ(startLogin(h.state, h.walk, {QStringLiteral("   "), QStringLiteral("x"), false}), LoginStart::Started);
    EXPECT_EQ(h.state.settings.UserId, QString());
    EXPECT_NE(h.state.settings.ClientPort, first);
}

// The range holds 151 ports. Merely alternating between two would satisfy the checks inside the
// loop; the count of distinct ports rules that out.
TEST(nextClientPort, AlwaysDiffersAndStaysInRange)
{
    QSet<int> seen;
    int port = 5100;
    for (int i = 0; i < 500; ++i)
    {
        const int next = nextClientPort(port);
        ASSERT_NE(next, port);
        ASSERT_TRUE(next >= 5050 && next <= 5200) << next;
        seen.insert(next);
        port = next;
    }
    EXPECT_GT(seen.size(), 100);
}
