// What importing the service's default favourites costs: the whole reply added to an empty
// list, each repeat left out, and the list stored. Reports, for replies of 1,000 and 4,000
// locations (a tenth of each repeats an earlier location), the main thread's time per reply
// (what the interface waits for) and, as "all_threads_cpu_ms", the processor time of every
// thread, the settings writer's encoding and file write included. Left out: the service's
// request and the log-in around the import, and an anchor, since the one-by-one import it
// replaced is gone; the figures stand alone.

#include "bench/support/Figures.h"

#include <benchmark/benchmark.h>

#include "app/core/location/UILocation.h"
#include "app/core/settings/Settings.h"
#include "platform/defaults/UserDefaults.h"

#include <sys/resource.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <vector>

namespace {

using BenchFigures::processCpuMilliseconds;

std::vector<UILocation> reply(int count) {
    std::vector<UILocation> locations;
    locations.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        // Every tenth location repeats the one before it.
        const int n = i % 10 == 9 ? i - 1 : i;
        locations.push_back(UILocation{.id = 100000 + n,
                                       .kind = LocationType::server,
                                       .name = QString("de-fav-%1").arg(n, 4, 10, QChar('0')),
                                       .ip = QString("198.18.%1.%2").arg(n / 250).arg(n % 250),
                                       .countryCode = QString("DE"),
                                       .category = LocationCategory::general});
    }
    return locations;
}

void BM_ImportDefaultFavorites(benchmark::State &state) {
    const std::vector<UILocation> locations = reply(int(state.range(0)));
    QTemporaryDir folder;
    double allThreads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        UserDefaults defaults(folder.filePath("settings.plist"));
        Settings settings(defaults);
        settings.clearFavorites();
        const double before = processCpuMilliseconds();
        state.ResumeTiming();
        settings.addFavorites(locations);
        benchmark::DoNotOptimize(settings.internalFavorites().size());
        state.PauseTiming();
        defaults.waitForPendingWrites();
        allThreads += processCpuMilliseconds() - before;
        state.ResumeTiming();
    }
    state.counters["locations"] = double(locations.size());
    state.counters["all_threads_cpu_ms"] =
        benchmark::Counter(allThreads, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_ImportDefaultFavorites)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
