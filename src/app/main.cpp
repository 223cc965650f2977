#include <QApplication>
#include <QTemporaryDir>
#include <memory>

#include "app/program.h"
#include "app/termination_signals.h"
#include "core/engine/linphone_engine.h"
#include "core/foundation/paths.h"
#include "core/state/program_state.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kalimbara"));
    QApplication::setApplicationVersion(QStringLiteral(KALIMBARA_VERSION));
    // The desktop entry's name: the window's application id on Wayland.
    QGuiApplication::setDesktopFileName(QStringLiteral("kalimbara"));
    // The windows end the program themselves: the main window's unload does.
    QApplication::setQuitOnLastWindowClosed(false);

    ProgramState state(ProgramState::Locations::forCurrentUser(),
                       std::make_unique<KeychainSecretStore>(QString::fromLatin1(Paths::folderName)));
    // A data folder that cannot be written: the start says so, and the engine
    // keeps its files for this run in a private temporary folder (0700).
    QString engineFolder = state.log.folder();
    std::unique_ptr<QTemporaryDir> fallbackFolder;
    if (!Paths::ensureWritableFolder(engineFolder))
    {
        fallbackFolder = std::make_unique<QTemporaryDir>();
        if (fallbackFolder->isValid())
            engineFolder = fallbackFolder->path();
    }
    LinphoneEngine engine(engineFolder, [&state](const QString &line) { state.log.WriteLog(line); });

    Program program(state, engine);
    QObject::connect(&program, &Program::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    TerminationSignals endingSignals;
    if (endingSignals.install())
        QObject::connect(&endingSignals, &TerminationSignals::received, &program, &Program::endOnSignal);
    // The start runs inside the event loop: its requests are awaited there.
    QMetaObject::invokeMethod(
        &program,
        [&program] {
            QCoro::connect(program.run(), &program, [](Program::Outcome outcome) {
                switch (outcome)
                {
                case Program::Outcome::LoginShown:
                case Program::Outcome::Upgrading:
                    return;
                case Program::Outcome::AnotherCopyRuns:
                    // Ends at once: no settings saved, no stop marker.
                    QCoreApplication::exit(0);
                    return;
                case Program::Outcome::Failed:
                    QCoreApplication::exit(1);
                    return;
                }
            });
        },
        Qt::QueuedConnection);
    return app.exec();
}
