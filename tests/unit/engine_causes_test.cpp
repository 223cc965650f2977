// Every row of the engine's cause tables.
#include <gtest/gtest.h>
#include <linphone/types.h>

#include "core/engine/engine_causes.h"
#include "core/engine/voice_engine.h"

namespace
{
    // Builds a failed CallEnd from a SIP code and a reason. Fields it does not set, such as
    // endedHere, incoming and wasConnected, keep their defaults, so a row that needs one sets it
    // in a lambda run on the spot. Rows that omit the reason pass LinphoneReasonNone, which leaves
    // the code to decide.
    CallEnd failedWith(int sipCode, LinphoneReason reason = LinphoneReasonNone)
    {
        CallEnd end;
        end.failed = true;
        end.sipCode = sipCode;
        end.reason = reason;
        return end;
    }
}

// Neither code nor reason is enough alone: 503 gives 9 with LinphoneReasonUnknown but 10 with
// LinphoneReasonIOError, and code 0 gives 12, 20, 29 or 0 depending on the other fields. An
// incoming call that ends without failure gives 29, or 1 once wasConnected is set.
TEST(callCauseFor, EachRow)
{
    const struct
    {
        const char *label;
        CallEnd end;
        int cause;
    } rows[] = {
        {"BYE from either side", CallEnd{}, 1},
        {"hung up or refused here", [] { CallEnd e = failedWith(486); e.endedHere = true; return e; }(), 1},
        {"404 not found", failedWith(404, LinphoneReasonNotFound), 7},
        {"484 address incomplete", failedWith(484, LinphoneReasonAddressIncomplete), 7},
        {"486 busy here", failedWith(486, LinphoneReasonBusy), 8},
        {"600 busy everywhere", failedWith(600, LinphoneReasonBusy), 8},
        {"480 temporarily unavailable", failedWith(480, LinphoneReasonTemporarilyUnavailable), 9},
        {"503 from a server", failedWith(503, LinphoneReasonUnknown), 9},
        {"transport error", failedWith(503, LinphoneReasonIOError), 10},
        {"408 request timeout", failedWith(408), 12},
        {"not answered in time", failedWith(0, LinphoneReasonNotAnswered), 12},
        {"no response at all", failedWith(0, LinphoneReasonNoResponse), 20},
        {"481 no such transaction", failedWith(481), 28},
        {"487 request terminated", failedWith(487), 29},
        {"any other final response", failedWith(415, LinphoneReasonUnsupportedContent), 26},
        {"caller gave up before the answer", [] { CallEnd e = failedWith(0); e.incoming = true; return e; }(), 29},
        {"caller cancelled, the engine ending the call without error", [] { CallEnd e; e.incoming = true; return e; }(), 29},
        {"caller hung up a call answered here", [] { CallEnd e; e.incoming = true; e.wasConnected = true; return e; }(), 1},
        {"failed with nothing known", failedWith(0), 0},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong row, each by
    // its label.
    for (const auto &row : rows)
        EXPECT_EQ(callCauseFor(row.end), row.cause) << row.label;
}

// Takes code and reason directly, without a CallEnd. Here too the reason splits 503:
// LinphoneReasonIOError counts as timeOut, LinphoneReasonUnknown as couldNotConnect.
TEST(lineCauseFor, EachRow)
{
    const struct
    {
        const char *label;
        int sipCode;
        LinphoneReason reason;
        // Held as int so that it compares directly with the result of lineCauseFor.
        int cause;
    } rows[] = {
        {"401 after our credentials", 401, LinphoneReasonUnauthorized, LineCause::refused},
        {"403 forbidden", 403, LinphoneReasonForbidden, LineCause::refused},
        {"407 proxy refused our credentials", 407, LinphoneReasonNone, LineCause::refused},
        {"408 request timeout", 408, LinphoneReasonNone, LineCause::timeOut},
        {"silent or absent server over UDP", 503, LinphoneReasonIOError, LineCause::timeOut},
        {"no response", 0, LinphoneReasonNoResponse, LineCause::timeOut},
        {"503 from a server", 503, LinphoneReasonUnknown, LineCause::couldNotConnect},
        {"404 no such domain here", 404, LinphoneReasonNotFound, LineCause::couldNotConnect},
    };
    for (const auto &row : rows)
        EXPECT_EQ(lineCauseFor(row.sipCode, row.reason), row.cause) << row.label;
}
