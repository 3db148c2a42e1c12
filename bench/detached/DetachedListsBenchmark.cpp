// The detached window's lists with 250 countries and 20,000 servers of one country from the
// fake service: building the rows, sorting them, one search keystroke, and scrolling. The
// goal for building, sorting and a keystroke is one frame (16 ms) each, as "cpu_ms": the median
// processor time of every thread; each such case runs in turn with a fixed anchor, whose median
// and the ratio to it show how loaded the machine was. Scrolling must paint only the rows in
// view, which the "cells" counter shows per scrolled page. Left out everywhere: the service's
// request and the decoding of its answer, and the display server (offscreen drawing).
#include "bench/support/Figures.h"

#include "FakeService.h"
#include "api/client/MarrowvaneApi.h"
#include "app/core/location/LocationCatalogue.h"
#include "app/core/settings/Settings.h"
#include "app/ui/locations/AdvancedServerSelectionViewController.h"
#include "platform/bundle/AppLocale.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/secretstore/InMemorySecretStore.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <ctime>
#include <vector>

namespace {

using BenchFigures::median;
using BenchFigures::processCpuMilliseconds;

constexpr int kCountries = 250;
constexpr int kServers = 20000;

// Runs the event loop until the predicate holds or 60 s have passed.
bool spinUntil(const std::function<bool()> &done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// The service, the signed-in facade and its two answers, made once for every benchmark.
struct World {
    QTemporaryDir home;
    UserDefaults defaults{home.path() + "/settings.plist"};
    Settings settings{defaults};
    InMemorySecretStore store;
    FakeService service;
    std::unique_ptr<MarrowvaneApi> api;
    LocationCatalogue catalogue{[this] { return api.get(); }};
    CountryList countries;
    ServerList servers;

    World() {
        AppLocale::setIdentifier(QStringLiteral("en_US"));
        Settings::setShared(&settings);
        SecretStore::setShared(&store);
        FakeApiV1 &v1 = service.v1();
        nlohmann::json countryList = nlohmann::json::array();
        for (int territory = 1; countryList.size() < std::size_t(kCountries) && territory < 400;
             ++territory) {
            const QString code = QLocale::territoryToCode(QLocale::Territory(territory));
            if (code.size() != 2) continue;
            countryList.push_back({{"countrycode", code.toStdString()},
                                   {"max_users", std::to_string(100 + territory)},
                                   {"total_users", std::to_string(territory * 7 % 100)},
                                   {"distance", territory * 37.5},
                                   {"full", 0},
                                   {"type", 0}});
        }
        v1.countries[v1.filters.generalCountriesAll] = countryList;
        nlohmann::json serverList = nlohmann::json::array();
        for (int i = 0; i < kServers; ++i) {
            const std::string n = std::to_string(i);
            serverList.push_back({{"id", 100000 + i},
                                  {"name", "de-" + std::to_string(i % 97) + "-" + n},
                                  {"dnsname", "de" + n + ".marrowvane.net"},
                                  {"ip", "10." + std::to_string(i / 256 % 256) + "." +
                                             std::to_string(i % 256) + ".1"},
                                  {"countrycode", "DE"},
                                  {"city", i % 2 ? "Berlin" : "Frankfurt"},
                                  {"distance", double(i % 900) + 0.5},
                                  {"latitude", 52.52},
                                  {"longitude", 13.405},
                                  {"Max_Users", "200"},
                                  {"totalusers", i % 211},
                                  {"full", i % 211 >= 200 ? 1 : 0}});
        }
        v1.servers = serverList;
        if (!service.start()) qFatal("the fake service did not start");
        DeploymentSettings::setShared(service.deploymentSettings());
        api = std::make_unique<MarrowvaneApi>(
            ApiVersion::v1, v1.consumerKey, v1.consumerSecret, 2, QUuid::createUuid(),
            "com.quorlin.osx.token", FilterIds{51, 44, 45, 50, 46, 47, 48, 49, 52},
            ApiUrl(service.apiHost(), service.apiHost(), service.apiHost(), service.apiHost()));
        bool loggedIn = false;
        api->login(FakeApiV1::kUsername, FakeApiV1::kPassword, false, false,
                   [&](auto, auto) { loggedIn = true; });
        spinUntil([&] { return loggedIn; });
        bool haveCountries = false;
        api->getCountries(ServerProfile::general, std::nullopt, std::nullopt, [&](auto list, auto) {
            countries = list.value_or(CountryList{});
            haveCountries = true;
        });
        bool haveServers = false;
        api->getServers("DE", std::nullopt, std::nullopt, [&](auto list, auto) {
            servers = list.value_or(ServerList{});
            haveServers = true;
        });
        spinUntil([&] { return haveCountries && haveServers; });
        if (int(countries.size()) != kCountries || int(servers.size()) != kServers) {
            qFatal("the fake service answered %d countries and %d servers", int(countries.size()),
                   int(servers.size()));
        }
    }
};

World &world() {
    static World instance;
    return instance;
}

std::shared_ptr<LocationItem> pinnedGermany() {
    return std::make_shared<CountryItem>(0, "Germany", "DE", 0.0, 40, false, std::nullopt, 900,
                                         false, true, LocationCategory::general, std::nullopt,
                                         std::nullopt);
}

// The anchor every case runs in turn with: a stable sort of the 20,000 server names by plain
// text comparison, a fixed amount of work the code under test does not change, so that the
// ratio to it holds on a machine others load as well.
double anchorCpuSeconds(const LocationEntries &entries) {
    const double start = (processCpuMilliseconds() / 1e3);
    std::vector<QString> names;
    names.reserve(entries.size());
    for (const auto &entry : entries) names.push_back(entry->name());
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return a.compare(b) < 0; });
    benchmark::DoNotOptimize(names);
    return (processCpuMilliseconds() / 1e3) - start;
}

// Runs the anchor and the case in turn once per iteration, the case timed by the processor
// time of every thread; reports the medians in milliseconds and the case's ratio to the anchor.
// `prepare` runs untimed before each case.
void measureInTurn(benchmark::State &state, const std::function<void()> &prepare,
                   const std::function<void()> &measured) {
    const LocationEntries anchorEntries = serverItems(world().servers, {});
    std::vector<double> anchor, cases;
    for (auto _ : state) {
        anchor.push_back(anchorCpuSeconds(anchorEntries));
        prepare();
        const double start = (processCpuMilliseconds() / 1e3);
        measured();
        const double spent = (processCpuMilliseconds() / 1e3) - start;
        cases.push_back(spent);
        state.SetIterationTime(spent);
    }
    const double caseMedian = median(cases), anchorMedian = median(anchor);
    state.counters["cpu_ms"] = caseMedian * 1e3;
    state.counters["anchor_cpu_ms"] = anchorMedian * 1e3;
    state.counters["ratio"] = anchorMedian > 0 ? caseMedian / anchorMedian : 0;
}

// The answer for 250 countries turned into the rows the list shows, sorted by title.
void BM_BuildCountryRows(benchmark::State &state) {
    World &w = world();
    measureInTurn(
        state, [] {},
        [&] {
            LocationListIndex index(countryItems(w.countries, LocationCategory::general,
                                                 w.settings.internalFavorites()));
            LocationRows rows = index.rows(std::nullopt, TableItemKind::countryLocation, false);
            sortRows(rows, "title", true, &index);
            benchmark::DoNotOptimize(rows);
        });
}
BENCHMARK(BM_BuildCountryRows)->UseManualTime()->Unit(benchmark::kMillisecond);

// The answer for 20,000 servers turned into the rows the list shows, sorted by title, the
// country pinned on top: what the user waits for once the answer is in.
void BM_BuildServerRows(benchmark::State &state) {
    World &w = world();
    const auto pinned = pinnedGermany();
    measureInTurn(
        state, [] {},
        [&] {
            LocationListIndex index(serverItems(w.servers, w.settings.internalFavorites()));
            LocationRows rows =
                index.rows(std::nullopt, TableItemKind::serverLocation, false, pinned);
            sortRows(rows, "title", true, &index);
            benchmark::DoNotOptimize(rows);
        });
}
BENCHMARK(BM_BuildServerRows)->UseManualTime()->Unit(benchmark::kMillisecond);

// Sorting the 20,000 server rows of a list, in the answer's order, by each key the user can
// pick: 0 title, 1 load, 2 distance, 3 favourites. Left out: the table's reset, which the
// keystroke case measures.
void BM_SortServerRows(benchmark::State &state) {
    World &w = world();
    static const char *keys[] = {"title", "load", "distance", "favorites"};
    LocationListIndex index(serverItems(w.servers, {}));
    const LocationRows rows =
        index.rows(std::nullopt, TableItemKind::serverLocation, false, pinnedGermany());
    LocationRows copy;
    measureInTurn(
        state, [&] { copy = rows; },
        [&] { sortRows(copy, keys[state.range(0)], state.range(1) != 0, &index); });
    state.SetLabel(std::string(keys[state.range(0)]) + (state.range(1) ? " asc" : " desc"));
}
BENCHMARK(BM_SortServerRows)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One keystroke in the search field of the shown server list, sorted by the user's order: the
// filter, the sort, the table's reset and the paint, as the user waits for them. 0 "full": the
// text shrinks from "de-4" to "de-", every server shows again; 1 "narrow": it grows from "de-" to
// "de-4" and 2,268 servers stay. Left out: the line edit's own drawing of the typed text.
void BM_SearchKeystroke(benchmark::State &state) {
    World &w = world();
    const bool narrow = state.range(0) != 0;
    w.settings.tableSort[LocationCategory::general] = {"title", true};
    AdvancedServerSelectionViewController list(ScreenModels{}, &w.catalogue);
    list.resize(760, 520);
    list.show();
    list.setData(QVariant::fromValue(pinnedGermany()));
    spinUntil([&] { return int(list.tableItems().size()) == kServers + 1; });
    const QString before = narrow ? QStringLiteral("de-") : QStringLiteral("de-4");
    const QString after = narrow ? QStringLiteral("de-4") : QStringLiteral("de-");
    measureInTurn(
        state,
        [&] {
            list.searchField()->setText(before);
            QCoreApplication::processEvents();
        },
        [&] {
            list.searchField()->setText(after);
            QCoreApplication::processEvents();
        });
    state.counters["rows"] = double(list.tableItems().size());
    state.SetLabel(narrow ? "narrow" : "full");
}
BENCHMARK(BM_SearchKeystroke)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Scrolling a page of the 20,000 servers and painting it: only the rows in view are painted.
void BM_ScrollServerList(benchmark::State &state) {
    AdvancedServerSelectionViewController list(ScreenModels{}, &world().catalogue);
    list.resize(760, 520);
    list.show();
    list.setData(QVariant::fromValue(pinnedGermany()));
    spinUntil([&] { return int(list.tableItems().size()) == kServers + 1; });
    QScrollBar *bar = list.tableView()->verticalScrollBar();
    QWidget *viewport = list.tableView()->viewport();
    double cells = 0;
    int pages = 0;
    for (auto _ : state) {
        list.cellDelegate()->resetPaintedCells();
        bar->setValue((bar->value() + bar->pageStep()) % std::max(1, bar->maximum()));
        viewport->repaint();
        cells += list.cellDelegate()->paintedCells();
        ++pages;
    }
    state.counters["cells"] = pages ? cells / pages : 0;
    state.counters["columns"] = list.model()->columnCount();
}
BENCHMARK(BM_ScrollServerList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Settings::setShared(nullptr);
    SecretStore::setShared(nullptr);
    return 0;
}
