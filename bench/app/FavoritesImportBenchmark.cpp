// What importing the service's default favourites costs the main thread: the whole reply
// added to an empty list, each repeat left out, and the list stored. Reports the time per
// reply for replies of 1,000 and 4,000 locations; a tenth of each reply repeats an earlier
// location.

#include <benchmark/benchmark.h>

#include "app/core/location/UILocation.h"
#include "app/core/settings/Settings.h"
#include "platform/defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <vector>

namespace {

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
    for (auto _ : state) {
        state.PauseTiming();
        UserDefaults defaults(folder.filePath("settings.plist"));
        Settings settings(defaults);
        settings.clearFavorites();
        state.ResumeTiming();
        settings.addFavorites(locations);
        benchmark::DoNotOptimize(settings.internalFavorites().size());
        state.PauseTiming();
        defaults.waitForPendingWrites();
        state.ResumeTiming();
    }
    state.counters["locations"] = double(locations.size());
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
