// What analytics events cost the main thread: building and sending an event (its property
// groups refreshed, the analytics client recording it in its queue on disk), and the requests
// that carry them to the analytics proxy. Reports the time per event and the number of
// requests against the number of batches; the proxy is the fake service on loopback.

#include <benchmark/benchmark.h>

#include "FakeService.h"
#include "app/tracking/TrackingDefaults.h"
#include "app/tracking/TrackingEvents.h"
#include "app/tracking/TrackingGroups.h"
#include "app/tracking/UsageAnalytics.h"
#include "platform/analytics/HttpAnalyticsClient.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "support/ManualScheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace {

constexpr int kEvents = 10'000;
constexpr int kBatchSize = 50;

bool spinUntil(const std::function<bool()> &done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

void BM_SendTenThousandEvents(benchmark::State &state) {
    FakeService service;
    if (!service.start()) {
        state.SkipWithError("the fake service does not start");
        return;
    }
    DeploymentSettings settings = service.deploymentSettings();
    // Only the analytics proxy is measured here: one attribution post per event is the
    // attribution endpoint's own traffic.
    settings.attributionBaseUrl = QString();
    DeploymentSettings::setShared(settings);
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath("settings.plist"));
    ManualScheduler scheduler;
    UsageAnalytics::Services services;
    services.scheduler = &scheduler;
    services.storageFolder = folder.filePath("analytics");
    UsageAnalytics analytics(defaults, services);
    analytics.start(AppEnvironment::live);

    double seconds = 0;
    qint64 events = 0;
    qint64 requests = 0;
    for (auto _ : state) {
        service.analytics().clear();
        service.clearRequests();
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kEvents; ++i) {
            if (i % 2 == 0) {
                ObjectClickedEvent(ObjectClickedSource::search).send();
            } else {
                ConnectionAttemptEvent(ConnectionType::automatic, ConnectionSource::autostart)
                    .send();
            }
        }
        seconds += double(timer.nsecsElapsed()) / 1e9;
        events += kEvents;

        state.PauseTiming();
        bool flushed = false;
        analytics.flush([&] { flushed = true; });
        if (!spinUntil([&] { return flushed && analytics.client()->queuedEventCount() == 0; },
                       120'000)) {
            state.SkipWithError("the events were not delivered");
            break;
        }
        requests += service.requests("/analytics/track").size() +
                    service.requests("/analytics/engage").size();
        state.ResumeTiming();
    }
    const double batches = 2.0 * double(events) / kBatchSize;  // as many people updates as events
    state.counters["ms_per_event"] = events ? seconds * 1000 / double(events) : 0;
    state.counters["requests"] = double(requests);
    state.counters["batches"] = batches;
    state.counters["requests_per_batch"] = batches > 0 ? double(requests) / batches : 0;
    DeploymentSettings::setShared(DeploymentSettings());
}

BENCHMARK(BM_SendTenThousandEvents)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
