#pragma once

#include <qcoro/qcorotask.h>

class ProgramState;

enum class StartupAuthentication
{
    Authenticated,
    Failed,         // LastErrorCode holds the code of the last server's failure
    StoppedForExit, // the program began to exit
};

// AUTH-1 and AUTH-2 over the authentication servers: a nonce, then a session.
QCoro::Task<StartupAuthentication> authenticateAtStartup(ProgramState &state);
