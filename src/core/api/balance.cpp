#include "core/api/balance.h"

#include "core/api/server_walk.h"
#include "core/state/program_state.h"

void queryBalance(ProgramState &state)
{
    const WalkResult walk = walkServerList(state, ApiKind::Balance);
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
}
