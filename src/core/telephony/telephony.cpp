#include "core/telephony/telephony.h"

#include "core/account/rate_lookup.h"
#include "core/state/program_state.h"
#include "core/telephony/telephony_views.h"

Telephony::Telephony(ProgramState &state, VoiceEngine &engine, CallPageView &callPage, LoginView &login)
    : pump(engine)
    , walk(state, engine, pump, login, callPage)
    , machine(state, engine, callPage, walk)
    , dial(state, engine, callPage)
{
    pump.setHandler([this](int code, int cause) { machine.ResponseDesc(code, cause); });
    pump.setFailureLog([&state](const QString &line) { state.log.WriteLog(line); });
    walk.setResponseDesc([this](int code, int cause) { machine.ResponseDesc(code, cause); });
    // Not a coroutine itself: the lookup's frame keeps what it needs.
    dial.setRateLookup([&state](const QString &number) { return LookupRate(state, number, state.rate); });
}
