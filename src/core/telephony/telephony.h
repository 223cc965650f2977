#pragma once

#include "core/telephony/call_state_machine.h"
#include "core/telephony/dial_actions.h"
#include "core/telephony/event_pump.h"
#include "core/telephony/line_keeper.h"
#include "core/telephony/login_walk.h"

class CallPageView;
class LoginView;
class ProgramState;
class VoiceEngine;

// The telephony part, wired once: the pump hands the engine's events to the
// call state machine, the login walk hands it its own starts, the dial
// actions look rates up for the call page. The program and the tests both
// build this one.
class Telephony final
{
public:
    Telephony(ProgramState &state, VoiceEngine &engine, CallPageView &callPage, LoginView &login);
    Q_DISABLE_COPY_MOVE(Telephony)

    // Exit and the login form's close: the line is let go and the engine stopped.
    void shutDown();

    EventPump pump;
    LoginWalk walk;
    LineKeeper keeper;
    CallStateMachine machine;
    DialActions dial;
};
