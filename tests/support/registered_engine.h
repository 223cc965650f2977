#pragma once

#include "core/state/program_state.h"
#include "support/telephony_harness.h"
#include "core/telephony/event_pump.h"
#include "core/engine/voice_engine.h"

// The engine listening on free ports with its line aimed at a peer, and the
// program's records as after a login with that peer as SIP server and
// outbound proxy. Calls then go straight to the peer.
inline void startEngineRegisteredWith(ProgramState &state, VoiceEngine &engine, EventPump &pump, const QString &peer,
                                      const QString &codecs = QStringLiteral("g729"))
{
    state.settings.ClientPort = TelephonyHarness::freeUdpPort();
    state.settings.RtpPortStart = TelephonyHarness::freeUdpPort(true);
    SipSession &sip = state.sip;
    engine.sipxInitialize(sip.hInst, state.settings.ClientPort, state.settings.ClientPort, -1,
                          state.settings.RtpPortStart, 1, QStringLiteral("1001@") + peer, QString(), false, QString(),
                          QString(), QString());
    engine.sipxConfigSetOutboundProxy(sip.hInst, peer);
    engine.sipxLineAdd(sip.hInst, QStringLiteral("1001@") + peer, sip.hLine, 0);
    pump.start();
    state.config.SipServers = {peer};
    state.config.sCodec = codecs;
    sip.intSipServerIndex = 1;
    sip.bRegistered = true;
    sip.bLoginDone = true;
}
