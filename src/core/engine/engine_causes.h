#pragma once

// How the engine's outcomes become the program's causes. One table each, in
// engine_causes.cpp, row by row with the reason for the row.

// What the engine knows about the end of a call.
struct CallEnd
{
    bool failed = false;     // ended in error, not by a BYE or a hang-up
    int sipCode = 0;         // the final SIP response, 0 when none came
    int reason = 0;          // the engine's reason (LinphoneReason)
    bool incoming = false;
    bool wasConnected = false;
    bool endedHere = false;  // we hung up, rejected or declined it
};

// The call cause of event 8000.
int callCauseFor(const CallEnd &end);

// The line cause of event 24000: 24001 could not connect, 24002 refused,
// 24003 time-out.
int lineCauseFor(int sipCode, int reason);
