/*
 * Checks the login input, puts the credentials into the settings, saves or forgets them, and only
 * then starts the walk with a fresh port.
 */
#include "core/startup/login_action.h"

#include "core/api/api_call.h"
#include "core/state/program_state.h"
#include "core/telephony/login_walk.h"

int nextClientPort(int currentPort)
{
    int port = currentPort;
    // Draws again while the port is unchanged; a draw of 50 gives 5050.
    while (port == currentPort)
        port = clientPortBase + PickRandom(50, 200);
    return port;
}

LoginStart startLogin(ProgramState &state, LoginWalk &walk, const LoginInput &input)
{
    state.sip.bLoginDone = false;
    if (input.userName.isEmpty())
        return LoginStart::NoUserName;
    if (input.password.isEmpty())
        return LoginStart::NoPassword;

    // Set before SaveCredentials, which takes both from the settings. A refusal is only logged and
    // the login goes on.
    state.settings.UserId = input.userName.trimmed();
    state.settings.Password = input.password.trimmed();
    if (const QString refused = SaveCredentials(state.settingsContext(), input.savePassword, state.settings);
        !refused.isEmpty())
        state.log.WriteLogMarker(refused);
    state.settings.ClientPort = nextClientPort(state.settings.ClientPort);
    walk.beginLogin();
    return LoginStart::Started;
}
