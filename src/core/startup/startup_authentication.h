#pragma once

class ProgramState;

// AUTH-1 and AUTH-2 over the authentication servers: a nonce, then a session.
// True when the session exists; on failure LastErrorCode holds the code of the
// last server's failure.
bool authenticateAtStartup(ProgramState &state);
