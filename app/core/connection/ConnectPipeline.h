#pragma once

#include "api/client/ApiCommunicateable.h"
#include "api/model/ServerProfile.h"
#include "app/core/connection/ConnectionManager.h"
#include "app/core/location/LocationCategory.h"
#include "app/core/location/UILocation.h"
#include "platform/runtime/BackgroundQueue.h"

#include <QObject>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppAnalytics;
class BannerPresenter;
class MarrowvaneApi;
class Settings;

// What the pipeline reads and tells besides the connection manager. A null member does
// without (no facade: nothing connects; no banners: none is waited for; no analytics: the
// features are not told); a null settings store is the shared one.
struct ConnectPipelineServices {
    // The launch's API facade, asked at each request: there is none before the launch.
    std::function<MarrowvaneApi *()> api;
    Settings *settings = nullptr;
    BannerPresenter *banners = nullptr;
    AppAnalytics *analytics = nullptr;
};

// The way from a location someone chose to the connection manager: the selected location is
// stored, the user's features go to the service, a location other than a single server gets
// its candidates from the service, then the before-connect banner (when the plan asks for
// one) gates the hand-off to the connection manager's probe and fail-over. Main thread only,
// but for the candidates' making from a service list, which runs on a thread of the
// pipeline's own: a list may hold a hundred thousand servers.
class ConnectPipeline final : public QObject {
    Q_OBJECT

public:
    using Services = ConnectPipelineServices;

    // Why a request ended before any candidate was tried.
    enum class Failure {
        // The service did not hand out a list.
        serverListUnavailable,
        // The list held no server to try.
        noServers,
        // The kill switch holds the traffic while the system reconnects, the service's list
        // with it: only a location of one known server can go on.
        heldByKillSwitch,
    };
    Q_ENUM(Failure)

    ConnectPipeline(ConnectionManager &manager, Services services, QObject *parent = nullptr);
    ~ConnectPipeline() override;
    ConnectPipeline(const ConnectPipeline &) = delete;
    ConnectPipeline &operator=(const ConnectPipeline &) = delete;

    void connect(const UILocation &location, ConnectionInitiator initiatedBy);

    // Whether the kill switch holds the machine's traffic (the service's included) while no
    // tunnel of ours is up.
    static bool heldByKillSwitch(const ConnectionManager &manager);

    // The server list a category's candidates come from.
    static ServerProfile serverProfile(LocationCategory category);

signals:
    // A request ended before any candidate was tried; `error` is the service's, when there
    // was one.
    void requestFailed(ConnectPipeline::Failure failure, const std::optional<ApiError> &error);
    // What the connection manager reports of a request, as its connect completion does.
    void connectionReported(std::optional<ConnectionError> error);

private:
    void connectHeldByKillSwitch(const UILocation &location, ConnectionInitiator initiatedBy);
    void connectWithFeatures(const UILocation &location, ConnectionInitiator initiatedBy,
                             const std::optional<ApiError> &error,
                             const std::vector<qint64> &features);
    void connectToCandidates(const UILocation &location, ConnectionInitiator initiatedBy,
                             std::optional<ServerList> servers,
                             const std::optional<ApiError> &error);
    // Runs `handOff` at once, or once the before-connect banner has let the user go on.
    void afterBanner(std::function<void()> handOff);
    ConnectionCompletion completion();
    MarrowvaneApi *api() const;
    Settings &settings() const;

    ConnectionManager &m_manager;
    Services m_services;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    BackgroundQueue m_candidateMaking;
};
