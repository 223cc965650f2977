// Prints the cost of the service API client against the local fake operator:
// one CallApi round trip, a walk whose first two servers refuse the
// connection, and for each kind of request with its server slow to answer,
// the longest time the thread's event loop did not run meanwhile (a 10 ms
// timer's worst lateness): what a window on that thread would go without.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "core/account/call_history.h"
#include "core/account/last_call_detail.h"
#include "core/account/rate_lookup.h"
#include "core/account/recharge.h"
#include "core/account/time_zones.h"
#include "core/api/balance.h"
#include "core/api/provisioning.h"
#include "core/api/server_walk.h"
#include "core/startup/startup_authentication.h"
#include "core/state/program_state.h"
#include "support/event_loop_probe.h"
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

    struct Held
    {
        double requestMs = 0;
        double worstLatenessMs = 0;
    };

    // Runs the request on the event loop with the probe beside it.
    Held watch(const std::function<QCoro::Task<void>()> &request)
    {
        const EventLoopProbe probe;
        QCoro::waitFor(request());
        return {probe.elapsedMs(), probe.worstLatenessMs()};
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
        QCoro::waitFor(CallApi(state, balanceUrl, ApiKind::Balance));
    });

    // Each kind with its first server answering after 5 s.
    const int delaySeconds = 5;
    struct Kind
    {
        const char *name;
        const char *path;
        std::function<QCoro::Task<void>()> request;
    };
    TimeZoneRecord zone;
    const std::vector<Kind> kinds{
        {"start-up authentication", "/auth",
         [&]() -> QCoro::Task<void> { co_await authenticateAtStartup(state); }},
        {"provisioning", "/vantor/provision", [&]() -> QCoro::Task<void> { co_await provisionAPIZCall(state); }},
        {"balance", "/vantor/balance", [&]() -> QCoro::Task<void> { co_await queryBalance(state); }},
        {"rate lookup", "/vantor/destination_rate",
         [&]() -> QCoro::Task<void> { co_await LookupRate(state, QStringLiteral("442071234567"), state.rate); }},
        {"last call detail", "/vantor/last_call", [&]() -> QCoro::Task<void> { co_await FetchLastCallDetail(state); }},
        {"call history", "/vantor/call_history",
         [&]() -> QCoro::Task<void> { co_await LoadCallHistory(state, 0, zone); }},
        {"recharge", "/vantor/funding",
         [&]() -> QCoro::Task<void> { co_await rechargeCoupon(state, QStringLiteral("1234567890")); }},
    };
    std::printf("%-24s %12s %26s\n", "request (server +5 s)", "took, ms", "event loop held at most, ms");
    for (const Kind &kind : kinds)
    {
        service.script(QStringLiteral("*"), QString::fromLatin1(kind.path),
                       FakeOperator::behaviour(QStringLiteral("delay"), {{QStringLiteral("seconds"), delaySeconds}}));
        const Held held = watch(kind.request);
        std::printf("%-24s %12.0f %26.1f\n", kind.name, held.requestMs, held.worstLatenessMs);
    }

    service.stopServer(QStringLiteral("A"));
    service.stopServer(QStringLiteral("B"));
    const QStringList balanceUrls = state.config.BalanceUrls;
    const double walk = medianMs(20, [&] {
        state.config.BalanceUrls = balanceUrls; // the balance list is never rotated, but keep it certain
        QCoro::waitFor(walkServerList(state, ApiKind::Balance));
    });

    std::printf("CallApi round trip over https, median of %d: %.2f ms\n", rounds, roundTrip);
    std::printf("walk over 3 servers, first two refusing the connection, median of 20: %.2f ms\n", walk);
    return 0;
}
