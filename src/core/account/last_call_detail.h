#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class ProgramState;

// What one fetch of the last call's detail gave, for the "Last Call Detail" box.
struct LastCallDetail
{
    enum class Outcome
    {
        Fetched,
        Failed,         // every server failed; errorCode tells why
        StoppedForExit, // nothing changed
    };

    Outcome outcome = Outcome::Failed;
    QString errorCode;
    QString sBalance; // the new balance, exactly as sent
    // Absent when the answer lacked them: the captions keep what they showed.
    std::optional<QString> sCost;
    std::optional<QString> sDestination;
    std::optional<QString> sDuration; // "hh:mm:ss"; absent too when not a number

    bool fetched() const { return outcome == Outcome::Fetched; }

    // "Last Call Detail", or with ", Error (code)" after a failure.
    QString header() const;
    // The captions the window gives its labels.
    static QString costCaption(const QString &cost) { return QStringLiteral("Cost ") + cost; }
    static QString destinationCaption(const QString &name) { return QStringLiteral("Country ") + name; }
    static QString durationCaption(const QString &hms) { return QStringLiteral("Duration ") + hms; }
};

// Seconds as the time of day they reach from midnight, "hh:mm:ss": whole days
// are dropped, 90000 gives "01:00:00".
QString lastCallDurationText(qint64 seconds);

// The wait before the fetch, in ms: the provisioned 1-65 s (the longest
// interval the program's timers ever took), else the timer's first 5 s.
int lastCallTimerInterval(qint32 delaySeconds);

inline constexpr qint32 maximumLastCallDelay = 65;
inline constexpr int defaultLastCallDelayMs = 5000;

// Asks the last call servers for the detail of the call just ended and puts
// the new balance in state.sBalance.
QCoro::Task<LastCallDetail> FetchLastCallDetail(ProgramState &state);

