// Prints the cost of the service API client against the local fake operator:
// one CallApi round trip, and a walk whose first two servers refuse the connection.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/api/server_walk.h"
#include "core/state/program_state.h"
#include "support/fake_operator.h"

namespace
{
    double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }

    template <typename Work>
    double medianMs(int rounds, Work work)
    {
        std::vector<double> times;
        for (int i = 0; i < rounds; ++i)
        {
            QElapsedTimer timer;
            timer.start();
            work();
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        return median(times);
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    FakeOperator service;
    if (!service.started())
    {
        std::fprintf(stderr, "fake operator: %s\n", qPrintable(service.startError()));
        return 1;
    }
    QTemporaryDir dir;
    ProgramState state({dir.path() + QStringLiteral("/settings.ini"), dir.path() + QStringLiteral("/data"),
                        QStringLiteral(KALIMBARA_SOURCE_DIR "/config/kalimbara-service.ini"),
                        dir.path() + QStringLiteral("/kalimbara-launcher")},
                       std::make_unique<KeychainSecretStore>(QStringLiteral("KALIMBARA-BENCH")));
    state.settings.Debug = QStringLiteral("0");
    if (!service.logIn(state))
    {
        std::fprintf(stderr, "could not log in to the fake operator (%s)\n", qPrintable(state.LastErrorCode));
        return 1;
    }

    const QString balanceUrl = state.config.BalanceUrls.first();
    const int rounds = 50;
    const double roundTrip = medianMs(rounds, [&] {
        setHa2ForUrl(state.api, balanceUrl, ApiKind::Balance);
        CallApi(state, balanceUrl, ApiKind::Balance);
    });

    service.stopServer(QStringLiteral("A"));
    service.stopServer(QStringLiteral("B"));
    const QStringList balanceUrls = state.config.BalanceUrls;
    const double walk = medianMs(20, [&] {
        state.config.BalanceUrls = balanceUrls; // the balance list is never rotated, but keep it certain
        walkServerList(state, ApiKind::Balance);
    });

    std::printf("CallApi round trip over https, median of %d: %.2f ms\n", rounds, roundTrip);
    std::printf("walk over 3 servers, first two refusing the connection, median of 20: %.2f ms\n", walk);
    return 0;
}
