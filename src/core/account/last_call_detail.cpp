#include "core/account/last_call_detail.h"

#include "core/api/server_walk.h"
#include "core/state/program_state.h"
#include "core/foundation/vb_number.h"

QString LastCallDetail::header() const
{
    QString text = QStringLiteral("Last Call Detail");
    if (outcome == Outcome::Failed)
        text += QStringLiteral(", Error (") + errorCode + u')';
    return text;
}

QString lastCallDurationText(qint64 seconds)
{
    constexpr qint64 day = 24 * 60 * 60;
    // Negative counts go back from midnight, as a date minus seconds would.
    const qint64 ofDay = ((seconds % day) + day) % day;
    return QStringLiteral("%1:%2:%3")
        .arg(ofDay / 3600, 2, 10, QLatin1Char('0'))
        .arg(ofDay / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(ofDay % 60, 2, 10, QLatin1Char('0'));
}

int lastCallTimerInterval(qint32 delaySeconds)
{
    // 0 would be a timer that fires at every turn of the loop while a call
    // holds the fetch back; a delay no timer of the original could take never
    // fired either and left the timer at its first interval.
    if (delaySeconds <= 0 || delaySeconds > maximumLastCallDelay)
        return defaultLastCallDelayMs;
    return delaySeconds * 1000;
}

QCoro::Task<LastCallDetail> FetchLastCallDetail(ProgramState &state)
{
    LastCallDetail detail;
    const WalkResult walk = co_await walkServerList(state, ApiKind::LastCallDetail);
    if (walk.stoppedForExit)
    {
        detail.outcome = LastCallDetail::Outcome::StoppedForExit;
        co_return detail;
    }
    if (!walk.succeeded)
    {
        state.log.WriteLog(QStringLiteral("---------------------UNABLE TO RETRIEVE LAST CALL DETAILS-------------------"));
        state.log.WriteLog(LogDashes);
        detail.errorCode = state.LastErrorCode;
        co_return detail;
    }

    detail.outcome = LastCallDetail::Outcome::Fetched;
    state.log.WriteLog(LogDashes);
    const XmlAnswer &xml = walk.xml;
    detail.sBalance = xml.text("//last_call/balance");
    state.sBalance = detail.sBalance;
    if (xml.has("//last_call/duration"))
    {
        const ParsedNumber seconds = parseInt32(xml.text("//last_call/duration"));
        if (seconds.ok())
            detail.sDuration = lastCallDurationText(seconds.value);
    }
    if (xml.has("//last_call/cost"))
        detail.sCost = xml.text("//last_call/cost");
    if (xml.has("//last_call/destination_name"))
        detail.sDestination = xml.text("//last_call/destination_name");
    co_await provisionRefreshCheck(state);
    co_return detail;
}

