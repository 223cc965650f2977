/*
 * Lets walkServerList find a balance server that answers, then turns the result into the text kept
 * in sBalance; after a failed walk whose last code is 4444 that text is "Error (4444)".
 */
#include "core/api/balance.h"

#include "core/api/server_walk.h"
#include "core/state/program_state.h"

QCoro::Task<bool> queryBalance(ProgramState &state)
{
    const WalkResult walk = co_await walkServerList(state, ApiKind::Balance);
    // Tested first because a stopped walk also has succeeded false and would otherwise be shown as
    // an error.
    if (walk.stoppedForExit)
        co_return false;
    if (walk.succeeded)
    {
        state.sBalance = walk.xml.text("//balance/value");
    }
    else
    {
        state.log.WriteLog(QStringLiteral("---------------------UNABLE TO RETRIEVE BALANCE-------------------"));
        state.sBalance = QStringLiteral("Error (") + state.LastErrorCode + u')';
    }
    state.log.WriteLog(LogDashes);
    co_return true;
}
