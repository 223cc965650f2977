#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

class ProgramState;

// Asks the balance servers for the subscriber's balance and sets sBalance:
// the value exactly as the server sent it, or "Error (" code ")" when no server
// gave one. The login completes either way. False when the program began to
// exit meanwhile: nothing was changed.
QCoro::Task<bool> queryBalance(ProgramState &state);
