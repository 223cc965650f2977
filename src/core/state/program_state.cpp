/*
 * Gathers the places the program works with and builds its shared records from them.
 */
#include "core/state/program_state.h"

#include <QCoreApplication>

#include "core/foundation/paths.h"

ProgramState::Locations ProgramState::Locations::forCurrentUser()
{
    return {Paths::settingsFile(), Paths::dataFolder(), ServiceValues::locateServiceFile(),
            QCoreApplication::applicationDirPath() + QStringLiteral("/kalimbara-launcher")};
}

// Members are built in the header's order, not this list's: settings, identity, service and log
// must exist before apiClient, which is made from them.
ProgramState::ProgramState(const Locations &locations, std::unique_ptr<SecretStore> secrets)
    : store(locations.settingsFile)
    , service(store, locations.serviceFile)
    , log(locations.dataFolder, settings.Debug)
    , secrets(std::move(secrets))
    , launcherFile(locations.launcherFile)
    , apiClient(settings, identity.UserAgent, service, log)
{
}
