#pragma once

#include <QStringList>
#include <gtest/gtest.h>

#include "core/engine/linphone_engine.h"
#include "support/registered_engine.h"
#include "support/telephony_harness.h"

// The real engine on free loopback ports with the program's own Telephony
// around it, logged in with its line aimed at a peer: for tests that send it
// what they like. What the engine says for the diagnostic log is kept.
class LoopbackEngineTest : public testing::Test
{
protected:
    LoopbackEngineTest()
        : engine(fixture.path(QStringLiteral("engine")), [this](const QString &line) { engineLog << line; })
        , h(engine)
    {
    }
    ~LoopbackEngineTest() override { h.walk.SipShutdown(); }

    // peer: where calls and the line go; nothing need listen there.
    void startEngine(const QString &peer = QStringLiteral("127.0.0.1:%1").arg(TelephonyHarness::freeUdpPort()))
    {
        startEngineRegisteredWith(h.state, engine, h.pump, peer);
        ASSERT_NE(h.state.sip.hInst, 0);
        ASSERT_NE(h.state.sip.hLine, 0);
    }

    int port() const { return h.state.settings.ClientPort; }

    StateFixture fixture;
    QStringList engineLog;
    LinphoneEngine engine;
    TelephonyHarness h;
};
