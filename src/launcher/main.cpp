#include <QApplication>

#include "launcher/installer_check.h"
#include "launcher/launcher_window.h"

// The companion that runs a downloaded installer once the program has ended:
// it waits three seconds, starts the installer silently and ends.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    LauncherWindow window(installerPath());
    // A tool window (kept out of the task bar) does not end the application
    // when it closes; the launcher ends with it all the same.
    QObject::connect(&window, &LauncherWindow::ended, &app, &QApplication::quit, Qt::QueuedConnection);
    window.show();
    return QApplication::exec();
}
