// The main window after a login, for a screen reader's client to read
// (atspi_tree_test.py): the program's start against the fake operator, then a
// session and a page of calls for the History page. Prints "ready" once the
// window shows; ends when its standard input closes.
#include <qcoro/qcorotask.h>
#include <QApplication>
#include <QJsonArray>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

#include "app/program.h"
#include "core/account/time_zones.h"
#include "gui/main_window/main_window.h"
#include "gui/pages/history_page.h"
#include "support/fake_operator.h"
#include "support/scripted_engine.h"
#include "test_support.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const auto fail = [](const QString &why) {
        std::fprintf(stderr, "atspi_window: %s\n", qPrintable(why));
        return 1;
    };
    FakeOperator service;
    if (!service.started())
        return fail(service.startError());
    QTemporaryDir folder;
    StateFixture fixture(service.writeServiceFile(folder.path()));
    fixture.markAudioTuned();
    ScriptedEngine engine;
    Program program(fixture.state(), engine);
    if (QCoro::waitFor(program.run()) != ProgramStart::Outcome::LoginShown)
        return fail(QStringLiteral("the start did not show the login form"));
    ProgramState &state = fixture.state();
    if (!service.logIn(state))
        return fail(QStringLiteral("no session: ") + state.LastErrorCode);

    QJsonArray calls;
    for (int i = 0; i < 3; ++i)
        calls.append(QJsonObject{{QStringLiteral("account"), state.settings.UserId},
                                 {QStringLiteral("number"), QStringLiteral("4420712345%1").arg(i)},
                                 {QStringLiteral("duration"), 65},
                                 {QStringLiteral("start"), 1303310033 - i}});
    service.setState({{QStringLiteral("calls"), calls}});
    MainWindow &main = *program.mainWindow();
    TimeZoneRecord greenwich;
    greenwich.Display = greenwich.Std = QStringLiteral("(GMT) Greenwich");
    const TimeZones zones = {greenwich};
    main.historyPage()->setTimeZones(zones, prepareTimeZoneChoice(zones, greenwich.Display));
    main.show();

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte;
        if (::read(0, &byte, 1) <= 0)
            QCoreApplication::quit();
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
