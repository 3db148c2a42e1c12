// What the settings cost the main thread: reading and writing a domain of the size the
// application keeps, one change, and the region names that sorting the locations asks for.
#include <benchmark/benchmark.h>

#include "platform/bundle/AppLocale.h"
#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaults.h"

#include <QTemporaryDir>

namespace {

// About what a signed-in user with 60 favourites and 20 Wi-Fi rules keeps.
QVariantMap settingsDomain() {
    QVariantList favourites;
    for (int i = 0; i < 60; ++i) {
        favourites.append(QVariantMap{{"id", i},
                                      {"kind", i % 3},
                                      {"name", QStringLiteral("Server %1").arg(i)},
                                      {"countryCode", "DE"},
                                      {"ip", QStringLiteral("10.0.%1.1").arg(i)},
                                      {"category", i % 5}});
    }
    QVariantList hotspots;
    for (int i = 0; i < 20; ++i) {
        hotspots.append(QVariantMap{
            {"ssid", QStringLiteral("Network %1").arg(i)}, {"security", 1}, {"action", 2}});
    }
    return {
        {"favorites", PropertyList::encode(QVariantMap{{"items", favourites}}).data},
        {"wifiKnownHotspots", PropertyList::encode(QVariantMap{{"items", hotspots}}).data},
        {"clientIdentifier", "0F8E1A52-3C1B-4D2A-9E57-6B1C2D3E4F50"},
        {"activeFeatures", QVariantList{1, 2, 4}},
        {"environment", 2},
        {"appLaunches", 120},
        {"trackingConsentStepFinished", true},
        {"DetachedWindowOrigin", PropertyList::archivePoint({120, 340})},
        {"DetachedWindowSize", PropertyList::archiveSize({820, 600})},
    };
}

void EncodeSettingsDomain(benchmark::State &state) {
    const QVariantMap domain = settingsDomain();
    for (auto _ : state) benchmark::DoNotOptimize(PropertyList::encode(domain));
}
BENCHMARK(EncodeSettingsDomain);

void DecodeSettingsDomain(benchmark::State &state) {
    const QByteArray data = PropertyList::encode(settingsDomain()).data;
    for (auto _ : state) benchmark::DoNotOptimize(PropertyList::decode(data));
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}
BENCHMARK(DecodeSettingsDomain);

void DecodeFavourites(benchmark::State &state) {
    const QByteArray data = settingsDomain().value("favorites").toByteArray();
    for (auto _ : state) benchmark::DoNotOptimize(PropertyList::decode(data));
}
BENCHMARK(DecodeFavourites);

// The caller's share of a change; the file is written on the writer's thread.
void SetOneKey(benchmark::State &state) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("settings.plist"));
    const QVariantMap domain = settingsDomain();
    for (auto it = domain.begin(); it != domain.end(); ++it) defaults.set(it.value(), it.key());
    qint64 counter = 0;
    for (auto _ : state) defaults.set(++counter, "appLaunches");
    defaults.waitForPendingWrites();
}
BENCHMARK(SetOneKey);

// A hostile or runaway domain: a million texts, as much as the settings file may hold.
QVariantMap millionStrings() {
    QVariantList strings;
    strings.reserve(1000000);
    for (int i = 0; i < 1000000; ++i) strings.append(QStringLiteral("value %1").arg(i));
    return {{"strings", strings}};
}

void EncodeMillionStrings(benchmark::State &state) {
    const QVariantMap domain = millionStrings();
    for (auto _ : state) benchmark::DoNotOptimize(PropertyList::encode(domain));
}
BENCHMARK(EncodeMillionStrings)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole save on the writer's thread: encoding and the checked atomic write.
void SaveMillionStrings(benchmark::State &state) {
    QTemporaryDir dir;
    const QVariantList strings = millionStrings().value("strings").toList();
    UserDefaults defaults(dir.filePath("settings.plist"));
    qint64 round = 0;
    for (auto _ : state) {
        defaults.set(strings, "strings");
        defaults.set(++round, "round");
        defaults.waitForPendingWrites();
    }
}
BENCHMARK(SaveMillionStrings)->Unit(benchmark::kMillisecond)->Iterations(3);

void RegionDisplayName(benchmark::State &state) {
    AppLocale::setIdentifier(QStringLiteral("de_DE"));
    const QStringList codes{"DE", "AT", "CH", "US", "GB", "FR", "IT", "ES", "NL", "SE"};
    qsizetype i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(AppLocale::displayNameForRegion(codes[i++ % codes.size()]));
}
BENCHMARK(RegionDisplayName);

}  // namespace

BENCHMARK_MAIN();
