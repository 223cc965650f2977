#include <QApplication>
#include <QTextStream>

#include "core/program_state.h"
#include "foundation/paths.h"

// The windows arrive with the program start; until then the program loads its
// settings, marks its start and stop in the day's log and says where it stands.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kalimbara"));
    QApplication::setApplicationVersion(QStringLiteral(KALIMBARA_VERSION));

    ProgramState state(ProgramState::Locations::forCurrentUser(),
                       std::make_unique<KeychainSecretStore>(QString::fromLatin1(Paths::folderName)));
    state.letWindowMessagesThrough = [] { QCoreApplication::processEvents(); };
    Paths::makePrivateFolder(state.log.folder());
    state.log.RotateSipLog();

    QTextStream out(stdout);
    const LoadSettingsResult loaded = LoadSettings(state.settingsContext(), state.settings, state.config);
    if (!loaded.ok)
    {
        out << "Unable to load settings: " << loaded.failedValue << " (4021)\n";
        return 1;
    }
    const QString dashes(24, u'-');
    state.log.WriteLogMarker(dashes + QStringLiteral("KALIMBARA PC DIALER STARTED") + dashes);
    state.log.WriteLogMarker(QStringLiteral("DIALER VERSION = ") + QApplication::applicationVersion());
    out << "Kalimbara " << QApplication::applicationVersion() << "\n"
        << "settings: " << state.store.filePath() << "\n"
        << "service file: " << state.service.filePath() << (state.service.fileLoaded() ? "" : " (missing)") << "\n"
        << "logs: " << state.log.folder() << "\n";
    state.log.WriteLogMarker(dashes + QStringLiteral("KALIMBARA PC DIALER STOPPED") + dashes);
    return 0;
}
