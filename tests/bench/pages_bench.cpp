// Prints how long the account pages take against the local fake operator:
// the History tab entered until its list of 15 calls shows, and Recharge
// clicked until its notice shows.
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/state/program_state.h"
#include "gui/main_window/main_window.h"
#include "gui/pages/add_funds_page.h"
#include "gui/pages/history_page.h"
#include "support/fake_operator.h"
#include "test_support.h"

namespace
{
    // Takes the vector by value, so the sort leaves the caller's order alone. The values must not
    // be empty, as the index would then be out of range. For an even count it gives the upper of
    // the two middle values: with 30 rounds that is index 15, the 16th smallest.
    double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }
}

int main(int argc, char **argv)
{
    // Must come before QApplication is constructed, since that is when Qt picks its platform
    // plug-in.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FakeOperator service;
    if (!service.started())
    {
        std::fprintf(stderr, "fake operator: %s\n", qPrintable(service.startError()));
        return 1;
    }
    QTemporaryDir dir;
    // Declared after the temporary folder, so it is destroyed before the folder and its files are
    // removed.
    ProgramState state({dir.path() + QStringLiteral("/settings.ini"), dir.path() + QStringLiteral("/data"),
                        QStringLiteral(KALIMBARA_SOURCE_DIR "/config/kalimbara-service.ini"),
                        dir.path() + QStringLiteral("/kalimbara-launcher")},
                       std::make_unique<KeychainSecretStore>(QStringLiteral("KALIMBARA-BENCH")));
    if (!service.logIn(state))
    {
        std::fprintf(stderr, "could not log in to the fake operator (%s)\n", qPrintable(state.LastErrorCode));
        return 1;
    }
    QJsonArray calls;
    // The user id is read from the settings only after the login above. The numbers run from 44200
    // to 442014.
    for (int i = 0; i < 15; ++i)
        calls.append(QJsonObject{{QStringLiteral("account"), state.settings.UserId},
                                 {QStringLiteral("number"), QStringLiteral("4420%1").arg(i)},
                                 {QStringLiteral("duration"), 65}});
    QJsonObject coupons;
    const int rounds = 30;
    // One coupon for each round, BENCH-0 to BENCH-29, so that no round enters a code an earlier
    // one has used.
    for (int i = 0; i < rounds; ++i)
        coupons.insert(QStringLiteral("BENCH-%1").arg(i), QStringLiteral("1.00"));
    service.setState({{QStringLiteral("calls"), calls}, {QStringLiteral("coupons"), coupons}});

    MainWindow main(state);
    std::vector<double> history;
    for (int i = 0; i < rounds; ++i)
    {
        // Each round starts on another tab with the history marked as due again, so that later
        // rounds are set up like the first. Both steps come before the timer starts and are not
        // counted.
        main.clickTab(0);
        state.history.bHistoryDue = true;
        QElapsedTimer timer;
        timer.start();
        main.clickTab(MainWindow::historyTab);
        waitFor([&] { return !main.historyPage()->loading(); }, 15000);
        if (main.historyPage()->list()->topLevelItemCount() != 15)
        {
            std::fprintf(stderr, "the history did not show 15 calls\n");
            return 1;
        }
        history.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    // The notice is closed as soon as it shows; the time is taken when it shows.
    std::vector<double> recharge;
    main.SelectTab(MainWindow::addFundsTab);
    AddFundsPage *page = main.addFundsPage();
    for (int i = 0; i < rounds; ++i)
    {
        page->couponBox()->setText(QStringLiteral("BENCH-%1").arg(i));
        QElapsedTimer timer;
        // Negative means that no notice has been seen yet in this round.
        double shownAfter = -1;
        QTimer close;
        QObject::connect(&close, &QTimer::timeout, [&] {
            for (QWidget *window : QApplication::topLevelWidgets())
            {
                if (window->objectName() == u"frmMessageBox" && window->isVisible())
                {
                    // Only the first sighting counts; a later tick that still finds the window
                    // visible leaves the time as it is.
                    if (shownAfter < 0)
                        shownAfter = double(timer.nsecsElapsed()) / 1e6;
                    window->close();
                }
            }
        });
        // An interval of 0 fires on each pass of the event loop, including a nested one that a
        // modal notice would run inside click(). It therefore has to be running before the click.
        close.start(0);
        timer.start();
        page->rechargeButton()->click();
        // The button being enabled again ends the round. This wait does not add to the figure,
        // which was taken in the timer's handler.
        waitFor([&] { return page->rechargeButton()->isEnabled(); }, 15000);
        close.stop();
        recharge.push_back(shownAfter);
    }

    std::printf("History tab entered -> list of 15 calls shown, median of %d: %.2f ms\n", rounds, median(history));
    std::printf("Recharge clicked -> notice shown, median of %d: %.2f ms\n", rounds, median(recharge));
    return 0;
}
