#pragma once

#include <QString>
#include <memory>

#include "core/client/api_client.h"
#include "core/settings/service_config.h"
#include "core/state/history_paging.h"
#include "core/state/identity.h"
#include "core/state/rate_info.h"
#include "core/foundation/diagnostic_log.h"
#include "core/foundation/secret_store.h"
#include "core/foundation/service_file.h"
#include "core/settings/settings.h"
#include "core/foundation/settings_store.h"
#include "core/state/call_state.h"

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
        // The companion program that runs a downloaded installer.
        QString launcherFile;

        // The per-user folders of this desktop and the installed service file.
        static Locations forCurrentUser();
    };

    ProgramState(const Locations &locations, std::unique_ptr<SecretStore> secrets);
    Q_DISABLE_COPY_MOVE(ProgramState)

    SettingsContext settingsContext() { return {store, service, *secrets}; }

    // The program is ending: bExiting, and every operator request under way
    // is abandoned at once, so nothing it brings is written any more.
    void beginExit()
    {
        bExiting = true;
        apiClient.abandonAll();
    }

    Settings settings;
    ServiceConfig config;
    Identity identity;
    // The four-digit code of the last failure; "4444" when no server answered.
    QString LastErrorCode;
    bool bExiting = false;
    // The audio wizard has been opened from the main window's shortcut (never cleared).
    bool bFromMainWindow = false;
    QString sBalance;
    SipSession sip;
    CallState call;
    RateInfo rate; // the last rate lookup's result
    HistoryPaging history;

    SettingsStore store;
    ServiceValues service;
    DiagnosticLog log;
    std::unique_ptr<SecretStore> secrets;
    const QString launcherFile;
    // Every operator request goes through it; made after what it reads.
    ApiClient apiClient;
};
