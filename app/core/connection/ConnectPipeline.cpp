/*
 * Takes a chosen location through a chain of callbacks to the connection manager: connect() sends
 * the features, connectWithFeatures() parts a single server from a location that needs a list,
 * connectToCandidates() turns that list into candidates, and afterBanner() gates both ways. No
 * member holds a request's state; the location and the initiator travel in the lambdas' captures.
 * The pipeline may be destroyed between two steps, so a callback that uses `this` first locks a
 * weak pointer to m_alive. A refused or empty list goes out as requestFailed, the manager's
 * reports as connectionReported.
 */
#include "app/core/connection/ConnectPipeline.h"

#include "api/client/MarrowvaneApi.h"
#include "api/model/FeatureId.h"
#include "app/core/interfaces/AppAnalytics.h"
#include "app/core/interfaces/BannerPresenter.h"
#include "app/core/location/LocationCatalogue.h"
#include "app/core/settings/Settings.h"
#include "platform/log/Log.h"

#include <QStringList>
#include <set>

static const Log connectPipelineLog("ConnectPipeline");

ConnectPipeline::ConnectPipeline(ConnectionManager &manager, Services services, QObject *parent)
    : QObject(parent), m_manager(manager), m_services(std::move(services)) {}

ConnectPipeline::~ConnectPipeline() {
    *m_alive = false;
}

MarrowvaneApi *ConnectPipeline::api() const {
    return m_services.api ? m_services.api() : nullptr;
}

Settings &ConnectPipeline::settings() const {
    return m_services.settings ? *m_services.settings : Settings::shared();
}

ServerProfile ConnectPipeline::serverProfile(LocationCategory category) {
    switch (category) {
        case LocationCategory::downloading:
            return ServerProfile::downloading;
        case LocationCategory::streaming:
            return ServerProfile::streaming;
        case LocationCategory::smart:
        case LocationCategory::general:
        case LocationCategory::privateIp:
            return ServerProfile::general;
    }
    return ServerProfile::general;
}

// A tunnel that is still connecting counts as held: only an established one carries the service's
// requests past the block.
bool ConnectPipeline::heldByKillSwitch(const ConnectionManager &manager) {
    return manager.blockMayHold() && manager.vpnStatus() != VpnConnectionStatus::connected;
}

void ConnectPipeline::connect(const UILocation &location, ConnectionInitiator initiatedBy) {
    // Stored before anything can fail, so the choice stays selected even when the request ends
    // early.
    settings().setSelectedLocation(location);
    if (heldByKillSwitch(m_manager)) {
        connectHeldByKillSwitch(location, initiatedBy);
        return;
    }
    MarrowvaneApi *facade = api();
    // Stays empty without a facade or a signed-in user; the enabled features are then worked out
    // from an empty plan.
    std::vector<qint64> planFeatures;
    if (facade && facade->currentUser()) {
        planFeatures = facade->currentUser()->subscription.product.plan.featureIds;
    }
    const std::set<qint64> enabled = settings().enabledFeatures(planFeatures);
    const std::vector<qint64> features(enabled.begin(), enabled.end());
    if (!facade) return;
    facade->setActiveFeatures(features, [this, alive = std::weak_ptr<bool>(m_alive), location,
                                         initiatedBy, features](std::optional<ApiError> error) {
        if (alive.lock()) connectWithFeatures(location, initiatedBy, error, features);
    });
}

void ConnectPipeline::connectHeldByKillSwitch(const UILocation &location,
                                              ConnectionInitiator initiatedBy) {
    // A request to the service (the features, the list, the banner's page) would wait out
    // every time-out of its retries behind the block before failing: a server known by its
    // address goes straight to the tunnel, which the block lets reach that server; anything
    // else needs the list and is told at once why it can't go on.
    if (location.kind == LocationType::server && location.ip) {
        connectPipelineLog.info(
            "the kill switch holds the traffic: connecting to the chosen server "
            "without asking the service");
        m_manager.connectToServer(candidateServer(location), location, initiatedBy, completion());
        return;
    }
    connectPipelineLog.warning(
        "the kill switch holds the traffic: the location's servers can't be asked "
        "for");
    emit requestFailed(Failure::heldByKillSwitch, std::nullopt);
}

// The manager may call this more than once for a request: with no error when the tunnel is up, and
// again with reconnectFailed if that connection is later lost. Listeners of connectionReported
// must expect both.
ConnectionCompletion ConnectPipeline::completion() {
    return [this, alive = std::weak_ptr<bool>(m_alive)](std::optional<ConnectionError> error) {
        if (alive.lock()) emit connectionReported(error);
    };
}

void ConnectPipeline::afterBanner(std::function<void()> handOff) {
    MarrowvaneApi *facade = api();
    // The facade and the user are tested before the subscription is read, as either may be null;
    // when one is missing, the hand-off runs at once, inside this call.
    const bool bannerFirst =
        m_services.banners && facade && facade->currentUser() &&
        facade->currentUser()->subscription.hasFeature(FeatureId::checkBannerBeforeConnect);
    if (!bannerFirst) {
        handOff();
        return;
    }
    // This callback doesn't check m_alive itself, so a hand-off given to afterBanner() must, as
    // the banner can close after the pipeline has gone.
    m_services.banners->show(
        BannerZone::beforeConnect, [handOff = std::move(handOff)](BannerCloseReason reason) {
            // "timeout" goes on for a single server as for a location's candidates: it is also
            // how a banner that never showed is given up (its process died, its page never
            // loaded), and a connect the user asked for would otherwise end without a word.
            // Any other reason: the user turned the offer down, no connect.
            if (reason == BannerCloseReason::ok || reason == BannerCloseReason::timeout) {
                handOff();
            }
        });
}

void ConnectPipeline::connectWithFeatures(const UILocation &location,
                                          ConnectionInitiator initiatedBy,
                                          const std::optional<ApiError> &error,
                                          const std::vector<qint64> &features) {
    QStringList featureTexts;
    for (qint64 feature : features) featureTexts << QString::number(feature);
    connectPipelineLog.debug(
        "Setting features (" + featureTexts.join(QStringLiteral(", ")) +
        ") for connection attempt to location: " + QString::number(location.id.value_or(-1)) +
        " - type " + (location.category ? localizedTitle(*location.category) : QString()));
    // A failure here is logged and doesn't stop the connect; analytics hears of the features only
    // when the service took them.
    if (error) {
        connectPipelineLog.error("Error setting the features: " + error->description());
    } else if (m_services.analytics) {
        m_services.analytics->setEnabledFeatures(features);
    }
    if (!location.kind) return;
    const auto alive = std::weak_ptr<bool>(m_alive);

    if (*location.kind == LocationType::server) {
        if (!location.ip) return;
        auto server = candidateServer(location);
        afterBanner([this, alive, server, location, initiatedBy] {
            if (alive.lock())
                m_manager.connectToServer(server, location, initiatedBy, completion());
        });
        return;
    }

    // Asked for again rather than passed on from connect(), since this runs in a later callback
    // and the facade may have changed by then.
    MarrowvaneApi *facade = api();
    if (!location.category || !facade) return;
    const LocationCategory category = *location.category;
    // A smart location leaves the country open even if it carries one. Here the location's kind
    // decides, while the service id and the server profile go by its category.
    const std::optional<QString> countryCode =
        *location.kind == LocationType::smart ? std::nullopt : location.countryCode;
    // A serviceId of 7 on a downloading location is dropped: streaming is the one category that
    // sends it.
    const std::optional<qint64> serviceId =
        category == LocationCategory::streaming ? location.serviceId : std::nullopt;
    facade->getCandidateServers(
        countryCode, serverProfile(category), serviceId,
        [this, alive, location, initiatedBy](std::optional<ServerList> servers,
                                             std::optional<ApiError> candidateError) {
            if (alive.lock()) {
                connectToCandidates(location, initiatedBy, std::move(servers), candidateError);
            }
        });
}

namespace {

// The candidates of a service list, and their names for the log.
struct Candidates {
    std::vector<std::shared_ptr<ServerItem>> items;
    QString names;
};

Candidates makeCandidates(const ServerList &servers, std::optional<LocationCategory> category) {
    Candidates made;
    made.items.reserve(servers.size());
    QStringList names;
    names.reserve(qsizetype(servers.size()));
    for (const auto &server : servers) {
        names << server->name();
        UILocation candidate = serverLocation(*server);
        // The category comes from the request, not from the server's record, and is set before
        // candidateServer() builds the candidate from this location.
        candidate.category = category;
        // The service's order is kept but ranks nothing: connectToServers() shuffles the
        // candidates and then takes them by reply time.
        made.items.push_back(candidateServer(candidate));
    }
    made.names = names.join(QStringLiteral(", "));
    return made;
}

}  // namespace

void ConnectPipeline::connectToCandidates(const UILocation &location,
                                          ConnectionInitiator initiatedBy,
                                          std::optional<ServerList> servers,
                                          const std::optional<ApiError> &error) {
    if (error) {
        // A list that doesn't decode holds no server the user could reach.
        emit requestFailed(
            error->decodingError() ? Failure::noServers : Failure::serverListUnavailable, error);
        connectPipelineLog.error("API cannot get best servers: " + error->description());
        return;
    }
    // A missing list and an empty one end alike, so below this point there is a list to move from,
    // with at least one server.
    if (!servers || servers->empty()) {
        emit requestFailed(Failure::noServers, std::nullopt);
        connectPipelineLog.error("VPN connection failed. Api returned no candidates! " +
                                 QString::number(location.kind ? rawValue(*location.kind) : -1) +
                                 " " + location.countryCode.value_or(QString()));
        return;
    }
    // Making the candidates, and letting go of the service's records, would hold the main
    // thread about a frame per ten thousand servers: both happen on the pipeline's thread.
    const auto alive = std::weak_ptr<bool>(m_alive);
    // The first function runs on the other thread and so works only on its captures, a list of its
    // own and a copy of the category; the second uses members.
    m_candidateMaking.run<Candidates>(
        [servers = std::move(*servers), category = location.category] {
            return makeCandidates(servers, category);
        },
        [this, alive, location, initiatedBy](Candidates made) {
            if (!alive.lock()) return;
            connectPipelineLog.verbose("API retrieved best servers: " + made.names);
            afterBanner([this, alive, items = std::move(made.items), location,
                         initiatedBy]() mutable {
                // Checked a second time because the banner may stay open long after the check
                // above.
                if (!alive.lock()) return;
                // The lambda is mutable so that this moves the list instead of copying it; a
                // second run would hand over an empty one.
                m_manager.connectToServers(std::move(items), location, initiatedBy, completion());
            });
        });
}
