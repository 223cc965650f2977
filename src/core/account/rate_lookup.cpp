#include "core/account/rate_lookup.h"

#include "core/api/server_walk.h"
#include "core/state/program_state.h"

bool rateLookupWanted(const QString &number)
{
    return number.trimmed().size() >= minimumRateLookupLength;
}

void LookupRate(ProgramState &state, RateInfo &rate)
{
    rate.bRateReady = false;
    const QString number = state.call.sDialedNumber.trimmed();
    if (number.startsWith(QStringLiteral("11")))
    {
        rate.sRate = QStringLiteral("N/A");
        rate.sDestination = QStringLiteral("On Net Call");
        rate.bRateReady = true;
        return;
    }

    ApiQuery query;
    query.destination = number;
    const WalkResult walk = walkServerList(state, ApiKind::DestRate, query);
    if (walk.stoppedForExit)
        return;

    if (walk.succeeded)
    {
        rate.sRate = walk.xml.text("//destination_rate/value");
        // The program stopped here with a run-time error when the name was
        // missing, so the panel is not shown for this call.
        if (!walk.xml.has("//destination_rate/destination_name"))
        {
            state.log.WriteLog(QStringLiteral("RUN TIME HTTP ERROR - Object variable or With block variable not set"));
            return;
        }
        rate.sDestination = walk.xml.text("//destination_rate/destination_name");
    }
    else
    {
        state.log.WriteLog(
            QStringLiteral("---------------------UNABLE TO RETRIEVE RATES/DESTINATION COUNTRY NAME-------------------"));
        rate.sDestination = QStringLiteral("Error (") + state.LastErrorCode + u')';
        rate.sRate.clear();
    }
    rate.bRateReady = true;
    state.log.WriteLog(LogDashes);
    provisionRefreshCheck(state);
}
