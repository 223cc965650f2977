#pragma once

#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "recording_views.h"
#include "support/loopback_udp.h"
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

    QString logText() const { return DailyLogText(state); }

    // Ticks the pump, as the 10 ms timer would, until the condition holds.
    bool pumpUntil(const std::function<bool()> &condition, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs)
        {
            pump.tick();
            if (condition())
                return true;
            QThread::msleep(2);
        }
        return condition();
    }

    // A UDP port on 127.0.0.1 that nobody uses now; even, with its odd
    // neighbour free too, when RTP needs the pair.
    static int freeUdpPort(bool rtpPair = false)
    {
        for (int attempt = 0; attempt < 50; ++attempt)
        {
            const int port = bindAndRelease(0);
            if (port <= 0)
                continue;
            if (!rtpPair)
                return port;
            const int even = port & ~1;
            if (even > 1024 && bindAndRelease(even) == even && bindAndRelease(even + 1) == even + 1)
                return even;
        }
        return 0;
    }

private:
    static int bindAndRelease(int port)
    {
        const int fd = BindLoopbackUdp(port);
        const int bound = fd >= 0 ? BoundPort(fd) : 0;
        if (fd >= 0)
            ::close(fd);
        return bound;
    }

public:
    StateFixture fixture;
    ProgramState &state = fixture.state();
    VoiceEngine &engine;
    RecordingCallView view;
    RecordingLoginView login;
    EventPump pump;
    LoginWalk walk;
    CallStateMachine machine;
};
