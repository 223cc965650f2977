#pragma once

#include <QString>
#include <memory>

#include "api/service_config.h"
#include "foundation/diagnostic_log.h"
#include "foundation/secret_store.h"
#include "foundation/service_file.h"
#include "foundation/settings.h"
#include "foundation/settings_store.h"

// The program-wide records, made once by main and handed to the parts that need
// them. Every test makes its own, on folders of its own.
class ProgramState final
{
public:
    struct Locations
    {
        QString settingsFile;
        QString dataFolder;
        QString serviceFile;

        // The per-user folders of this desktop and the installed service file.
        static Locations forCurrentUser();
    };

    ProgramState(const Locations &locations, std::unique_ptr<SecretStore> secrets);
    Q_DISABLE_COPY_MOVE(ProgramState)

    SettingsContext settingsContext() { return {store, service, *secrets}; }

    Settings settings;
    ServiceConfig config;
    SettingsStore store;
    ServiceValues service;
    DiagnosticLog log;
    std::unique_ptr<SecretStore> secrets;
};
