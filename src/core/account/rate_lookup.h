#pragma once

#include <QString>

#include "core/state/rate_info.h"

class ProgramState;

// The dial action looks up numbers of this many characters or more, trimmed.
inline constexpr qsizetype minimumRateLookupLength = 4;

bool rateLookupWanted(const QString &number);

// Asks the rate servers for the rate and destination of state.call.sDialedNumber
// (the dial action passes state.rate, kept from one call to the next).
// Numbers beginning with "11" stay inside the network and need no request.
// bRateReady stays false when the program began to exit or the answer lacked
// the destination name.
void LookupRate(ProgramState &state, RateInfo &rate);
