/*
 * Decides whether a dialled number is long enough for a rate request and fills a RateInfo for it,
 * directly for on-net numbers and otherwise from the DestRate server walk. The record passed in is
 * changed and handed back, so a field the lookup does not write keeps the caller's value.
 * bRateReady is lowered first and raised again only after sDestination has been set, be it to a
 * name or to an error text.
 */
#include "core/account/rate_lookup.h"

#include "core/api/server_walk.h"
#include "core/state/program_state.h"

bool rateLookupWanted(const QString &number)
{
    return number.trimmed().size() >= minimumRateLookupLength;
}

QCoro::Task<std::optional<RateInfo>> LookupRate(ProgramState &state, QString dialedNumber, RateInfo rate)
{
    rate.bRateReady = false;
    const QString number = dialedNumber.trimmed();
    if (number.startsWith(QStringLiteral("11")))
    {
        rate.sRate = QStringLiteral("N/A");
        rate.sDestination = QStringLiteral("On Net Call");
        rate.bRateReady = true;
        co_return rate;
    }

    ApiQuery query;
    query.destination = number;
    const WalkResult walk = co_await walkServerList(state, ApiKind::DestRate, query);
    if (walk.stoppedForExit)
        co_return std::nullopt;

    if (walk.succeeded)
    {
        rate.sRate = walk.xml.text("//destination_rate/value");
        // The program stopped here with a run-time error when the name was
        // missing, so the panel is not shown for this call.
        if (!walk.xml.has("//destination_rate/destination_name"))
        {
            state.log.WriteLog(QStringLiteral("RUN TIME HTTP ERROR - Object variable or With block variable not set"));
            // sRate is already the new value here while sDestination is still the caller's, and
            // the refresh check is skipped.
            co_return rate;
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
    co_await provisionRefreshCheck(state);
    co_return rate;
}
