#pragma once

#include <QString>

class ProgramState;

// Asks the balance servers for the subscriber's balance and sets sBalance:
// the value exactly as the server sent it, or "Error (" code ")" when no server
// gave one. The login completes either way.
void queryBalance(ProgramState &state);
