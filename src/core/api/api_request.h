#pragma once

#include <QString>

#include "core/api/api_kind.h"

class ProgramState;

// One synchronous GET to the service API on the calling thread. Returns the
// body of any HTTP answer (whatever its status), or "ERROR" when the request
// failed below HTTP; then LastErrorCode is "4444" and the kind's line is logged.
QString ApiRequest(ProgramState &state, const QString &url, ApiKind kind);

// Answers larger than this are a transport failure.
inline constexpr qint64 maxAnswerBytes = 4 * 1024 * 1024;

// The fixed parts of the time-out.
inline constexpr long resolveTimeoutMs = 1000;
inline constexpr long sendTimeoutMs = 1000;
