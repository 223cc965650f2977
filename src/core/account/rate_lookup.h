#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "core/state/rate_info.h"

class ProgramState;

// The dial action looks up numbers of this many characters or more, trimmed.
inline constexpr qsizetype minimumRateLookupLength = 4;

bool rateLookupWanted(const QString &number);

// Asks the rate servers for the rate and destination of the dialled number,
// starting from what the last lookup left (kept from one call to the next).
// Numbers beginning with "11" stay inside the network and need no request.
// bRateReady is false when the answer lacked the destination name; nothing
// comes when the program began to exit.
QCoro::Task<std::optional<RateInfo>> LookupRate(ProgramState &state, QString dialedNumber, RateInfo rate);
