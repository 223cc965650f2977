#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class ProgramState;
struct TimeZoneRecord;

// One page of the call history, as the History page shows it.
struct CallHistoryPage
{
    enum class Outcome
    {
        Calls,
        NoCalls,
        Failed,         // every server failed; errorCode tells why
        StoppedForExit, // the program began to exit: nothing more is shown
    };

    Outcome outcome = Outcome::Failed;
    int offset = 0;
    QString errorCode;
    // One row per call: Date, Time, Duration, Number, Country, Cost, and any
    // further values after them.
    QList<QStringList> rows;
    bool nextEnabled = false;     // a full page (or more) came
    bool previousEnabled = false; // not the first page

    // "Error (code)", "No more calls found.", "No calls found.", or "" for the list.
    QString message() const;
};

// The six columns of the list, in order.
QStringList callHistoryColumns();

// One call's values by position as the list shows them: the start time
// (seconds since 1970 UTC) as "mm/dd/yyyy" and "hh:mm:ss" in the zone, the
// duration (seconds) as "hh:mm:ss" or "NA" when empty, the rest unchanged. A
// start time or duration that is no number is shown as it came; an empty
// start time leaves Date and Time empty.
QStringList callHistoryRow(const QStringList &values, const TimeZoneRecord &zone);

// Requests the page at offset over the call history servers (kind "CDR") and
// makes the provisioning refresh check after it (unless the program exits).
QCoro::Task<CallHistoryPage> LoadCallHistory(ProgramState &state, int offset, TimeZoneRecord zone);
