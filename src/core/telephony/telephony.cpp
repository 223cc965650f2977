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
    dial.setRateLookup([&state, &callPage](const QString &) {
        RateInfo rate;
        LookupRate(state, rate);
        callPage.setRateTexts(rate.sDestination, rate.sRate);
        return rate.bRateReady;
    });
}
