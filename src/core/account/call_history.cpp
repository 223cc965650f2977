/*
 * Fetches one page of past calls and turns it into table rows, a message and the state of the two
 * paging buttons. LoadCallHistory() walks the servers, sorts the answer into stopped, failed,
 * empty or filled, and has callHistoryRow() format each call for the given time zone. A failed
 * walk leaves its error code in the shared state, from where it is copied into the page.
 */
#include "core/account/call_history.h"

#include <QDateTime>
#include <QTimeZone>

#include "core/account/last_call_detail.h"
#include "core/account/time_zones.h"
#include "core/api/server_walk.h"
#include "core/foundation/vb_number.h"
#include "core/state/program_state.h"

QString CallHistoryPage::message() const
{
    switch (outcome)
    {
    case Outcome::Failed:
        return QStringLiteral("Error (") + errorCode + u')';
    case Outcome::NoCalls:
        return offset != 0 ? QStringLiteral("No more calls found.") : QStringLiteral("No calls found.");
    default:
        return {};
    }
}

QStringList callHistoryColumns()
{
    return {QStringLiteral("Date"),   QStringLiteral("Time"),    QStringLiteral("Duration"),
            QStringLiteral("Number"), QStringLiteral("Country"), QStringLiteral("Cost")};
}

// The first value becomes two cells, so five values fill the six columns; a shorter list gives a
// shorter row.
QStringList callHistoryRow(const QStringList &values, const TimeZoneRecord &zone)
{
    QStringList row;
    for (qsizetype k = 0; k < values.size(); ++k)
    {
        const QString value = values[k].trimmed();
        if (k == 0)
        {
            // Date and Time; a value that is no number stays whole in Date.
            QString date;
            QString time;
            bool isNumber = false;
            const qint64 seconds = value.toLongLong(&isNumber);
            if (isNumber)
            {
                // The number counts seconds from the start of 1970 in UTC: 86399 is 23:59:59 on
                // 01/01/1970 before the zone is applied.
                const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
                const QDateTime local = UtcToLocal(utc, zone);
                date = local.date().toString(QStringLiteral("MM/dd/yyyy"));
                time = local.time().toString(QStringLiteral("HH:mm:ss"));
            }
            else
            {
                date = values[k];
            }
            row << date << time;
        }
        else if (k == 1)
        {
            if (value.isEmpty())
                row << QStringLiteral("NA");
            else
            {
                const ParsedNumber seconds = parseInt32(value);
                // A duration that does not parse is shown as it came, untrimmed, rather than
                // dropped.
                row << (seconds.ok() ? lastCallDurationText(seconds.value) : values[k]);
            }
        }
        else
        {
            row << values[k];
        }
    }
    return row;
}

// The zone is taken by value so that it survives the waits inside; state is a reference and must
// outlive the task.
QCoro::Task<CallHistoryPage> LoadCallHistory(ProgramState &state, int offset, TimeZoneRecord zone)
{
    CallHistoryPage page;
    page.offset = offset;
    // Cleared so that a code read after the walk cannot come from an earlier request.
    state.LastErrorCode.clear();
    ApiQuery query;
    query.cdrPageSize = state.history.intCdrPageSize;
    query.cdrOffset = offset;
    const WalkResult walk = co_await walkServerList(state, ApiKind::Cdr, query);
    // Returns before the provision check below, so no further request is begun during an exit.
    if (walk.stoppedForExit)
    {
        page.outcome = CallHistoryPage::Outcome::StoppedForExit;
        co_return page;
    }
    if (!walk.succeeded)
    {
        page.errorCode = state.LastErrorCode;
        state.log.WriteLog(QStringLiteral("---------------------UNABLE TO RETRIEVE CALL HISTORY-------------------"));
    }
    else
    {
        const QList<QStringList> calls = walk.xml.childTexts("//call");
        if (calls.isEmpty())
        {
            page.outcome = CallHistoryPage::Outcome::NoCalls;
            state.log.WriteLog(QStringLiteral("No calls found"));
            state.log.WriteLog(LogDashes);
            page.nextEnabled = false;
            // An empty page past the first still lets the user go back.
            page.previousEnabled = offset != 0;
        }
        else
        {
            page.outcome = CallHistoryPage::Outcome::Calls;
            RotateServerList(state, QStringLiteral("CDR"), walk.server);
            for (const QStringList &call : calls)
                page.rows << callHistoryRow(call, zone);
            // A full page is taken to mean more may follow. With a page size of 20, exactly 20
            // calls in all still enable Next, and the following page then reports no more calls.
            page.nextEnabled = calls.size() >= state.history.intCdrPageSize;
            page.previousEnabled = offset > 0;
        }
    }
    state.log.WriteLog(LogDashes);
    // Awaited after failed and empty pages too, so the caller gets its page only once this is
    // done.
    co_await provisionRefreshCheck(state);
    co_return page;
}
