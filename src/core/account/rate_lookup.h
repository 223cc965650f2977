#pragma once

#include <QString>

class ProgramState;

// What the call panel shows while a call is placed. The caller keeps it from
// one call to the next: a number too short to look up leaves it as it was.
struct RateInfo
{
    QString sRate;        // as the service wrote it; "N/A" on-net; "" after a failure
    QString sDestination; // trimmed; "On Net Call" on-net; "Error (code)" after a failure
    bool bRateReady = false;
};

// The dial action looks up numbers of this many characters or more, trimmed.
inline constexpr qsizetype minimumRateLookupLength = 4;

bool rateLookupWanted(const QString &number);

// Asks the rate servers for the rate and destination of state.call.sDialedNumber.
// Numbers beginning with "11" stay inside the network and need no request.
// bRateReady stays false when the program began to exit or the answer lacked
// the destination name.
void LookupRate(ProgramState &state, RateInfo &rate);
