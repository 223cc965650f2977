#include <QApplication>

#include "core/program_state.h"
#include "foundation/paths.h"
#include "startup/program_start.h"
#include "telephony/linphone_engine.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kalimbara"));
    QApplication::setApplicationVersion(QStringLiteral(KALIMBARA_VERSION));
    // The windows end the program themselves: the main window's unload does.
    QApplication::setQuitOnLastWindowClosed(false);

    ProgramState state(ProgramState::Locations::forCurrentUser(),
                       std::make_unique<KeychainSecretStore>(QString::fromLatin1(Paths::folderName)));
    Paths::makePrivateFolder(state.log.folder());
    LinphoneEngine engine(state.log.folder(), [&state](const QString &line) { state.log.WriteLog(line); });

    ProgramStart start(state, engine);
    QObject::connect(&start, &ProgramStart::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    switch (start.run())
    {
    case ProgramStart::Outcome::LoginShown:
        return app.exec();
    case ProgramStart::Outcome::AnotherCopyRuns:
        // Ends at once: no settings saved, no stop marker.
        return 0;
    case ProgramStart::Outcome::Failed:
        return 1;
    }
    return 1;
}
