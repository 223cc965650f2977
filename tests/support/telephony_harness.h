#pragma once

#include "recording_views.h"
#include "telephony/call_state_machine.h"
#include "telephony/event_pump.h"
#include "telephony/login_walk.h"
#include "test_support.h"

// The telephony part wired as the main window wires it, around any engine,
// with views that record what they were asked.
class TelephonyHarness
{
public:
    explicit TelephonyHarness(VoiceEngine &engine)
        : engine(engine)
        , pump(engine)
        , walk(state, engine, pump, login, view)
        , machine(state, engine, view, walk)
    {
        pump.setHandler([this](int code, int cause) { machine.ResponseDesc(code, cause); });
        walk.setResponseDesc([this](int code, int cause) { machine.ResponseDesc(code, cause); });
        state.settings.Debug = QStringLiteral("1");
        state.settings.UserId = QStringLiteral("1001");
        state.settings.Password = QStringLiteral("secret");
        state.settings.ClientPort = 5062;
        state.settings.RtpPortStart = 22004;
        state.identity.setAppVersion(QStringLiteral("1.0.0"));
        state.log.WriteLogMarker(QStringLiteral("test start"));
    }

    QString logText() const
    {
        QFile file(state.log.folder() + u'/' + state.log.dailyFileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Ticks the pump until the engine has no event left (at most maxTicks).
    void drain(int maxTicks = 100)
    {
        for (int i = 0; i < maxTicks; ++i)
            pump.tick();
    }

    StateFixture fixture;
    ProgramState &state = fixture.state();
    VoiceEngine &engine;
    RecordingCallView view;
    RecordingLoginView login;
    EventPump pump;
    LoginWalk walk;
    CallStateMachine machine;
};
