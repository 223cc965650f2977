#include "core/engine/engine_causes.h"

#include <array>
#include <linphone/types.h>

namespace
{
    struct CodeRow
    {
        int low;
        int high;
        int cause;
    };

    // Final SIP responses of a failed call, first match wins.
    constexpr std::array<CodeRow, 10> callCodes = {{
        {404, 404, 7},   // Not Found: no such number
        {484, 484, 7},   // Address Incomplete
        {486, 486, 8},   // Busy Here
        {600, 600, 8},   // Busy Everywhere
        {480, 480, 9},   // Temporarily Unavailable: the far side has no resource now
        {503, 503, 9},   // Service Unavailable (a server that said so)
        {408, 408, 12},  // Request Timeout: nobody answered
        {481, 481, 28},  // Call/Transaction Does Not Exist
        {487, 487, 29},  // Request Terminated: the INVITE was cancelled
        {300, 699, 26},  // any other final response
    }};

    // Reasons that speak louder than the code (the engine may set a code of
    // its own, such as 503 for a transport error).
    struct ReasonRow
    {
        LinphoneReason reason;
        int cause;
    };
    constexpr std::array<ReasonRow, 3> callReasons = {{
        {LinphoneReasonIOError, 10},      // transport error: could not reach or lost the peer
        {LinphoneReasonNoResponse, 20},   // no response at all to the request
        {LinphoneReasonNotAnswered, 12},  // not answered in time
    }};

    constexpr std::array<CodeRow, 4> lineCodes = {{
        {401, 401, 24002}, // Unauthorized after our credentials: refused
        {403, 403, 24002}, // Forbidden
        {407, 407, 24002}, // Proxy Authentication Required after our credentials
        {408, 408, 24003}, // Request Timeout, also the engine's own transaction time-out
    }};
}

int callCauseFor(const CallEnd &end)
{
    // A call ended by our own hang-up or refusal, or by a BYE from either side.
    if (end.endedHere)
        return 1;
    // The engine ends a call that rings here and is cancelled without an
    // error: the caller gave up before the answer.
    if (!end.failed)
        return end.incoming && !end.wasConnected ? 29 : 1;
    for (const ReasonRow &row : callReasons)
    {
        if (end.reason == row.reason)
            return row.cause;
    }
    for (const CodeRow &row : callCodes)
    {
        if (end.sipCode >= row.low && end.sipCode <= row.high)
            return row.cause;
    }
    // An incoming call that the caller gave up before we answered.
    if (end.incoming && !end.wasConnected)
        return 29;
    // Failed without any response or reason: nothing came back.
    return 0;
}

int lineCauseFor(int sipCode, int reason)
{
    // Over UDP a server that is not there and one that stays silent look the
    // same: the transaction times out and the engine calls it an I/O error.
    if (reason == LinphoneReasonNoResponse || reason == LinphoneReasonNotAnswered || reason == LinphoneReasonIOError)
        return 24003;
    if (reason == LinphoneReasonForbidden || reason == LinphoneReasonUnauthorized)
        return 24002;
    for (const CodeRow &row : lineCodes)
    {
        if (sipCode >= row.low && sipCode <= row.high)
            return row.cause;
    }
    // 5xx and every other refusal: this server cannot take us; try the next.
    return 24001;
}
