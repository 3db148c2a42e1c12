#pragma once

#include "api/client/ApiCommunicateable.h"
#include "api/client/ApiError.h"
#include "api/model/LocationSection.h"
#include "api/model/ServerProfile.h"
#include "app/core/location/LocationCategory.h"
#include "app/core/location/LocationItem.h"
#include "app/core/location/UILocation.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Country;
class MarrowvaneApi;
class QTimer;
class Server;
class ServerItem;
class Settings;
struct Status;

using LocationEntries = std::vector<std::shared_ptr<LocationItem>>;

// --- what the service's locations are to the program -------------------------------------------

// A country of the service as a location of `category`: named in the user's language, its
// flag as icon, with the streaming service it stands for.
UILocation countryLocation(const Country &country, LocationCategory category);
// A server of the service as a location of the general category.
UILocation serverLocation(const Server &server);
// A server location as a connect candidate: what the location says, nothing of load, distance
// or favourites, which the connect flow doesn't show.
std::shared_ptr<ServerItem> candidateServer(const UILocation &location);
LocationCategory locationCategory(LocationSection section);

// Whole-number percentage of used places; 0 without both figures or with no places.
qint64 countryLoad(std::optional<qint64> maxUsers, std::optional<qint64> currentUsers);

// The rows of a list of `category` for the service's answer, each starred when it is one of
// the stored favourites.
LocationEntries countryItems(const CountryList &countries, LocationCategory category,
                             const std::vector<UILocation> &favorites);
LocationEntries serverItems(const ServerList &servers, const std::vector<UILocation> &favorites);

// How often a shown list fetches again: the status poll interval (under the status poll's
// floor, its default), 1800 s before any status.
double listRefreshInterval(const std::optional<Status> &status);

// --- the catalogue -----------------------------------------------------------------------------

// The service's countries and servers as the program shows them: fetched near the user's
// position, mapped into location rows, fetched again while somebody shows them, and the
// service's own favourites for a user who has none.
class LocationCatalogue final : public QObject {
    Q_OBJECT

public:
    // Null before the launch has made the facade.
    using ApiSource = std::function<MarrowvaneApi *()>;
    // The rows, or none with the service's error.
    using EntriesLoaded =
        std::function<void(std::optional<LocationEntries> entries, std::optional<ApiError> error)>;
    using ConnectionIssue = std::function<void(const ResponseError &error)>;

    explicit LocationCatalogue(ApiSource api, QObject *parent = nullptr);

    MarrowvaneApi *api() const;

    // The countries of a profile as rows of a list of `category`. The answer comes only while
    // `receiver` lives; nothing at all without a facade.
    void fetchCountries(ServerProfile profile, LocationCategory category, QObject *receiver,
                        EntriesLoaded done);
    // The servers of a country, under the same terms.
    void fetchServers(const QString &countryCode, QObject *receiver, EntriesLoaded done);

    // A started timer, owned by `watcher`, that runs `refresh` at the list refresh interval of
    // the service's last status. Whoever stops showing deletes it.
    QTimer *poll(QObject *watcher, std::function<void()> refresh) const;

    // Stores the service's favourites, in one write, when `settings` hold none; a failed
    // request goes to `connectionIssue`.
    void fetchDefaultFavoritesIfNeeded(Settings &settings, ConnectionIssue connectionIssue);

private:
    ApiSource m_api;
};
