/*
 * Turns the service's countries and servers into location rows and stored favourites. A fetch
 * takes the facade from the source, sends the user's position, and maps the reply through the free
 * functions, which compare each entry with the stored favourites to star it. Replies arrive
 * through callbacks guarded by a QPointer, so one that outlives its receiver is dropped. Polling
 * only supplies a timer whose period follows the last status; fetching again is left to the
 * function it runs. Default favourites take the same location mapping but go into the settings
 * instead of becoming rows.
 */
#include "app/core/location/LocationCatalogue.h"

#include "api/client/MarrowvaneApi.h"
#include "api/model/Country.h"
#include "api/model/Server.h"
#include "api/model/Status.h"
#include "app/core/connectivity/StatusPoll.h"
#include "app/core/location/CountryItem.h"
#include "app/core/location/ServerItem.h"
#include "app/core/settings/Settings.h"
#include "platform/log/Log.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <climits>

namespace {

const Log locationCatalogueLog("LocationCatalogue");

// A linear scan for each row, so building a list costs rows times favourites.
bool isStoredFavorite(const UILocation &value, const std::vector<UILocation> &favorites) {
    return std::any_of(favorites.begin(), favorites.end(),
                       [&](const UILocation &favorite) { return favorite == value; });
}

// What a row is matched against the stored favourites by: the name is left out, as it
// follows the user's language and a favourite stored under another one is still the same
// country.
UILocation favoriteKey(UILocation location) {
    location.name.reset();
    location.iconName.reset();
    return location;
}

}  // namespace

// The country code fills both the icon and the country code. The service is copied whatever the
// category; countryItems removes it again for lists other than streaming.
UILocation countryLocation(const Country &country, LocationCategory category) {
    return UILocation{.id = country.id(),
                      .kind = LocationType::country,
                      .name = country.localizedCountryName(),
                      .iconName = country.countryCode(),
                      .serviceName = country.serviceName(),
                      .serviceId = country.serviceId(),
                      .countryCode = country.countryCode(),
                      .category = category};
}

UILocation serverLocation(const Server &server) {
    UILocation location{.id = server.id(),
                        .kind = LocationType::server,
                        .name = server.name(),
                        .ip = server.ip(),
                        .category = LocationCategory::general};
    // A server may come without a place; country code and city then stay absent, and serverItems
    // turns the missing code into an empty text.
    if (const auto &place = server.location()) {
        location.countryCode = place->countrycode;
        location.city = place->city;
    }
    return location;
}

// An absent id becomes -1 and absent texts become empty, because the row needs plain values there.
// City stays optional and is passed on as it is.
std::shared_ptr<ServerItem> candidateServer(const UILocation &location) {
    return std::make_shared<ServerItem>(location.id.value_or(-1), location.name.value_or(QString()),
                                        location.countryCode.value_or(QString()), location.city,
                                        std::nullopt, location.ip.value_or(QString()), std::nullopt,
                                        false, std::nullopt, false, location.category);
}

LocationCategory locationCategory(LocationSection section) {
    switch (section) {
        case LocationSection::general:
            return LocationCategory::general;
        case LocationSection::downloading:
            return LocationCategory::downloading;
        case LocationSection::streaming:
            return LocationCategory::streaming;
        case LocationSection::privateIp:
            return LocationCategory::privateIp;
    }
    // Reached only by a value outside the named sections, which is then treated as general.
    return LocationCategory::general;
}

qint64 countryLoad(std::optional<qint64> maxUsers, std::optional<qint64> currentUsers) {
    // Besides covering missing figures, this keeps a maximum of 0 from reaching the division.
    if (!maxUsers || *maxUsers == 0 || !currentUsers) return 0;
    // Multiplied before dividing, since integer division would otherwise give 0 for a partly
    // filled country: 30 of 40 is 3000 / 40 = 75. The remainder is cut off, so 199 of 200 gives
    // 99, and more users than places gives over 100.
    return *currentUsers * 100 / *maxUsers;
}

LocationEntries countryItems(const CountryList &countries, LocationCategory category,
                             const std::vector<UILocation> &favorites) {
    LocationEntries items;
    items.reserve(countries.size());
    const bool streaming = category == LocationCategory::streaming;
    for (const auto &country : countries) {
        // Null entries are skipped, so the rows can be fewer than the countries and their indexes
        // needn't match.
        if (!country) continue;
        UILocation location = countryLocation(*country, category);
        // Only a streaming entry stands for a service; elsewhere a country is the country alone.
        if (!streaming) {
            // Must come before the favourite check and the row below, as both take the service
            // from this location.
            location.serviceName.reset();
            location.serviceId.reset();
        }
        // The server count stays absent here and the current users fill the user count. The
        // favourite check uses the key without name and icon, while the row keeps both.
        items.push_back(std::make_shared<CountryItem>(
            *location.id, location.name.value_or(QString()),
            location.countryCode.value_or(QString()), country->distance(),
            countryLoad(country->maxUsers(), country->currentUsers()),
            isStoredFavorite(favoriteKey(location), favorites), std::nullopt,
            country->currentUsers(), country->isFull(), false, category, location.serviceName,
            location.serviceId));
    }
    return items;
}

LocationEntries serverItems(const ServerList &servers, const std::vector<UILocation> &favorites) {
    LocationEntries items;
    items.reserve(servers.size());
    for (const auto &server : servers) {
        if (!server) continue;
        // Unlike a country, a server is compared with the favourites under its full location, name
        // included.
        const UILocation location = serverLocation(*server);
        const std::optional<double> distance =
            server->location() ? std::optional(server->location()->distance) : std::nullopt;
        items.push_back(std::make_shared<ServerItem>(
            *location.id, location.name.value_or(QString()),
            location.countryCode.value_or(QString()), location.city, distance,
            location.ip.value_or(QString()), server->statistics().load(), server->isFull(),
            isStoredFavorite(location, favorites), false, LocationCategory::general));
    }
    return items;
}

double listRefreshInterval(const std::optional<Status> &status) {
    // The same floor as the status poll: an interval of 0 would fetch on every pass of the
    // event loop.
    return status ? StatusPoll::interval(status->statusUpdateInterval) : 1800;
}

LocationCatalogue::LocationCatalogue(ApiSource api, QObject *parent)
    : QObject(parent), m_api(std::move(api)) {}

// Asked anew on each call, so a catalogue made before the facade starts working once the source
// returns one. An empty source also counts as no facade.
MarrowvaneApi *LocationCatalogue::api() const {
    return m_api ? m_api() : nullptr;
}

void LocationCatalogue::fetchCountries(ServerProfile profile, LocationCategory category,
                                       QObject *receiver, EntriesLoaded done) {
    locationCatalogueLog.trace();
    MarrowvaneApi *facade = api();
    // `done` is not called on this path, so a caller must not wait for it to end a loading state.
    if (!facade) return;
    const UILocation user = Settings::shared().userLocation();
    facade->getCountries(
        profile, user.latitude, user.longitude,
        [receiver = QPointer<QObject>(receiver), category, done = std::move(done)](
            std::optional<CountryList> countries, std::optional<ApiError> error) {
            // A receiver that was null from the start also ends here, so `done` needs a living
            // object to be called.
            if (!receiver) return;
            // An error wins even if countries came with it: the caller gets either rows or none,
            // never rows beside an error.
            if (error || !countries) {
                done(std::nullopt, error);
                return;
            }
            if (category != LocationCategory::general) {
                for (const auto &country : *countries) {
                    // Affects the log only. The test repeats countryLoad's own conditions so that
                    // its 0 for missing figures isn't logged as a real load.
                    if (country && country->maxUsers() && *country->maxUsers() != 0 &&
                        country->currentUsers()) {
                        locationCatalogueLog.debug(
                            QStringLiteral("load: ") +
                            QString::number(
                                countryLoad(country->maxUsers(), country->currentUsers())));
                    }
                }
            }
            // Favourites are read when the reply arrives, not when the request is sent, so the
            // stars include changes made in between.
            done(countryItems(*countries, category, Settings::shared().internalFavorites()), error);
        });
}

void LocationCatalogue::fetchServers(const QString &countryCode, QObject *receiver,
                                     EntriesLoaded done) {
    locationCatalogueLog.trace();
    MarrowvaneApi *facade = api();
    if (!facade) return;
    const UILocation user = Settings::shared().userLocation();
    facade->getServers(countryCode, user.latitude, user.longitude,
                       [receiver = QPointer<QObject>(receiver), done = std::move(done)](
                           std::optional<ServerList> servers, std::optional<ApiError> error) {
                           if (!receiver) return;
                           if (error || !servers) {
                               done(std::nullopt, error);
                               return;
                           }
                           // As with countries, the stars reflect the favourites stored at the
                           // time of the reply.
                           done(serverItems(*servers, Settings::shared().internalFavorites()),
                                error);
                       });
}

// The first run of `refresh` comes one full interval after the call, so the first fetch is the
// caller's. The interval is read once: a later status affects only timers made after it.
QTimer *LocationCatalogue::poll(QObject *watcher, std::function<void()> refresh) const {
    MarrowvaneApi *facade = api();
    const double interval = listRefreshInterval(facade ? facade->currentStatus() : std::nullopt);
    auto *timer = new QTimer(watcher);
    // Seconds become milliseconds, 1800 giving 1800000. The cap is applied while the value is
    // still a double, because converting one beyond int's range is undefined.
    timer->setInterval(int(std::min(interval * 1000.0, double(INT_MAX))));
    // With `watcher` as the context object, the connection ends when it is destroyed, and the
    // timer goes with it as its child.
    connect(timer, &QTimer::timeout, watcher, std::move(refresh));
    timer->start();
    return timer;
}

void LocationCatalogue::fetchDefaultFavoritesIfNeeded(Settings &settings,
                                                      ConnectionIssue connectionIssue) {
    locationCatalogueLog.trace();
    settings.favorites();
    MarrowvaneApi *facade = api();
    // A single stored favourite is enough to send no request at all.
    if (!settings.internalFavorites().empty() || !facade) return;
    // `settings` is captured by reference and must outlive the request; the guarded pointer tells
    // only whether the catalogue still lives.
    facade->getDefaultFavorites(
        [self = QPointer<LocationCatalogue>(this), &settings,
         connectionIssue = std::move(connectionIssue)](std::optional<LocationList> items,
                                                       std::optional<ApiError> error) {
            if (!self) return;
            if (error && connectionIssue) {
                // Only an error that carries a response is reported; other failures end without a
                // call to `connectionIssue`.
                if (const auto response = error->responseError()) connectionIssue(*response);
            }
            if (!items) return;
            // Stored once for the whole reply: a long list must not freeze the interface.
            std::vector<UILocation> locations;
            locations.reserve(items->size());
            for (const auto &item : *items) {
                // The concrete type decides the mapping: a country takes its category from its
                // section, a server is general. Null entries and other kinds fail both casts and
                // are left out.
                if (const auto country = std::dynamic_pointer_cast<Country>(item)) {
                    locations.push_back(
                        countryLocation(*country, locationCategory(country->section())));
                } else if (const auto server = std::dynamic_pointer_cast<Server>(item)) {
                    locations.push_back(serverLocation(*server));
                }
            }
            settings.addFavorites(locations);
        });
}
