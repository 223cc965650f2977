#pragma once

#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "recording_views.h"
#include "support/loopback_udp.h"
#include "core/telephony/telephony.h"
#include "test_support.h"

// The program's telephony part around any engine, with views that record
// what they were asked, on records of its own.
class TelephonyHarness
{
public:
    explicit TelephonyHarness(VoiceEngine &engine)
        : engine(engine)
        , telephony(state, engine, view, login)
    {
        state.settings.Debug = QStringLiteral("1");
        state.settings.UserId = QStringLiteral("1001");
        state.settings.Password = QStringLiteral("secret");
        state.settings.ClientPort = 5062;
        state.settings.RtpPortStart = 22004;
        state.identity.setAppVersion(QStringLiteral("1.0.0"));
        state.log.WriteLogMarker(QStringLiteral("test start"));
    }

    QString logText() const { return dailyLogText(state); }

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
        const int fd = bindLoopbackUdp(port);
        const int bound = fd >= 0 ? boundPort(fd) : 0;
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
    Telephony telephony;
    EventPump &pump = telephony.pump;
    LoginWalk &walk = telephony.walk;
    CallStateMachine &machine = telephony.machine;
    DialActions &dial = telephony.dial;
};
