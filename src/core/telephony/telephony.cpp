/*
 * Builds the telephony parts and ties them together with callbacks. Events from the pump and the
 * walk's own start events both enter machine.ResponseDesc, and those after the login go on to the
 * keeper, which also decides whether a dial may go out.
 */
#include "core/telephony/telephony.h"

#include "core/account/rate_lookup.h"
#include "core/state/program_state.h"
#include "core/telephony/telephony_views.h"

Telephony::Telephony(ProgramState &state, VoiceEngine &engine, CallPageView &callPage, LoginView &login)
    : pump(engine)
    , walk(state, engine, pump, login, callPage)
    , keeper(state, engine, walk, callPage)
    , machine(state, engine, callPage, walk)
    , dial(state, engine, callPage)
{
    pump.setHandler([this](int code, int cause) { machine.ResponseDesc(code, cause); });
    pump.setFailureLog([&state](const QString &line) { state.log.WriteLog(line); });
    walk.setResponseDesc([this](int code, int cause) { machine.ResponseDesc(code, cause); });
    machine.setLineEventsAfterLogin([this](int code, int cause) { keeper.onLineEvent(code, cause); });
    machine.setLineLost([this] { return keeper.state() == LineState::Lost; });
    walk.setLoggedIn([this] { keeper.lineRegistered(); });
    dial.setLineCheck([this] { return keeper.dialAllowed(); });
    // Not a coroutine itself: the lookup's frame keeps what it needs.
    dial.setRateLookup([&state](const QString &number) { return LookupRate(state, number, state.rate); });
}

void Telephony::shutDown()
{
    // The keeper stops first, so that taking the line down is not met with a new attempt to
    // register.
    keeper.stop();
    walk.SipShutdown();
}
