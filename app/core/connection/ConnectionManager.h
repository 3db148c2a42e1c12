#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/connection/CandidateQueue.h"
#include "app/core/connection/Ikev2Ping.h"
#include "app/core/connection/Ikev2PingRound.h"
#include "app/core/interfaces/AnalyticsEventSink.h"
#include "app/core/interfaces/BannerPresenter.h"
#include "app/core/interfaces/StatusIcon.h"
#include "app/core/location/ServerItem.h"
#include "app/core/location/UILocation.h"
#include "app/core/support/EnumName.h"
#include "vpncore/MarrowvaneVpnCore.h"

class Scheduler;
class Workspace;

// Who asked for a connection. `none` also marks one that nobody asked for in this run, such as
// one the system brought back by itself.
enum class ConnectionInitiator { none, user, smartRule };

namespace ConnectionErrors {
Q_NAMESPACE

enum class ConnectionError {
    generic,
    tunnelStartFailed,
    configurationError,
    vpnManagerUnavailable,
    keychainAccessFailed,
    reconnectFailed,
    endOfServerListReached,
    blockedByAnotherUser,  // another user's kill switch holds the machine's traffic
};
Q_ENUM_NS(ConnectionError)

}  // namespace ConnectionErrors

using ConnectionErrors::ConnectionError;

// The case name, for logs.
inline QString connectionErrorName(ConnectionError error) {
    return enumName(error);
}

using ConnectionCompletion = std::function<void(std::optional<ConnectionError> error)>;

// The latest connect request, kept so that a screen can repeat it once the user has acted.
struct LastConnectionInfo {
    bool isSingleMode = false;
    std::optional<std::vector<std::shared_ptr<ServerItem>>> servers;
    std::shared_ptr<ServerItem> server;
    UILocation location;
    ConnectionInitiator initiator = ConnectionInitiator::none;
    ConnectionCompletion onCompletion;
};

// What the connection manager drives besides the tunnel and its signals. A null interface is
// skipped (as when the application's delegate is not there); the others default to the
// process's own.
struct ConnectionManagerServices {
    // A number drawn uniformly from 0 to `upperBound` − 1.
    using RandomSource = std::function<quint32(quint32 upperBound)>;
    using PingMaker = std::function<std::shared_ptr<Ikev2Ping>()>;

    BannerPresenter *banners = nullptr;
    AnalyticsEventSink *analytics = nullptr;
    Workspace *workspace = nullptr;
    Scheduler *scheduler = nullptr;
    RandomSource random;
    PingMaker makePing;
};

// Stands between the application's connect and disconnect requests and the tunnel facade:
// probes candidate servers, connects to the fastest, fails over to the next, and turns the
// tunnel's status into what the user sees (icon, screens, banners, analytics, notifications).
// Everything runs on the main thread.
class ConnectionManager final : public QObject, public VpnConnectionDelegate {
    Q_OBJECT
    Q_PROPERTY(VpnConnectionStatus vpnStatus READ vpnStatus NOTIFY vpnStatusChanged)
    Q_PROPERTY(std::optional<UILocation> connectedLocation READ connectedLocation NOTIFY
                   connectedLocationChanged)
    Q_PROPERTY(StatusIconState statusIconState READ statusIconState WRITE setStatusIconState NOTIFY
                   statusIconStateChanged)
    Q_PROPERTY(RequestState requestState READ requestState NOTIFY requestStateChanged)

public:
    using StopCompletion = MarrowvaneVpnManager::ErrorCompletion;
    using Services = ConnectionManagerServices;

    static constexpr int probePort = 500;
    static constexpr double probeTimeout = 3.1;
    // How long a dropped connection may take to come back before the drop is reported.
    static constexpr double dropGracePeriod = 15;
    // The sort key of a candidate that has not answered the probe.
    static constexpr qint64 unansweredPing = CandidateQueue::unansweredPing;
    // When no candidate answered the probe, each attempt costs the tunnel's whole time-out:
    // this many of them, then the request ends.
    static constexpr int maxUnansweredAttempts = 3;

    // Creates the tunnel facade for IKEv2 with the token item's keychain service and becomes
    // its delegate.
    explicit ConnectionManager(const QString &keychainTokenService, Services services = {});
    ~ConnectionManager() override;
    ConnectionManager(const ConnectionManager &) = delete;
    ConnectionManager &operator=(const ConnectionManager &) = delete;

    // --- data ----------------------------------------------------------------------------
    MarrowvaneVpnCore &vpnConnection() { return *m_vpnConnection; }
    VpnConnectionStatus vpnStatus() const { return m_vpnStatus; }
    std::optional<QDateTime> connectedDate() const { return m_connectedDate; }
    std::optional<LocationCategory> connectCategory() const { return m_connectCategory; }
    bool isSingleMode() const { return m_isSingleMode; }
    // The candidates not tried yet, in the order they would be tried now.
    std::vector<std::shared_ptr<ServerItem>> servers() const { return m_candidates.remaining(); }
    ConnectionInitiator initiatedBy() const { return m_initiatedBy; }
    bool userWantsToBeDisconnected() const { return m_userWantsToBeDisconnected; }
    bool isCurrentlyConnected() const { return m_isCurrentlyConnected; }
    // Whether the kill switch holds the machine's traffic back, as the tunnel last reported.
    bool isBlockingTraffic() const { return m_blockingTraffic; }
    // As above, or it did when charon stopped answering: charon may hold it still, and only
    // charon's next answer tells.
    bool blockMayHold() const { return m_blockingTraffic || m_blockHeldWhenCharonWentSilent; }
    // The user asked to unblock and charon has not yet told that the block is out.
    bool isUnblocking() const { return m_unblocking; }
    // charon refused the kill switch (or doesn't install it): the tunnel layer asks again,
    // and meanwhile the traffic is not held should the tunnel go.
    bool isKillSwitchRefused() const { return m_killSwitchRefused; }
    // Whether the tunnel's service (charon) answered the last time it was asked.
    bool charonAnswers() const;
    // A tunnel of ours came up above the kill switch and the system keeps it on demand: from
    // then on only the user takes the block out (unblock, the switch, log-out, quit, removing
    // the profile), whatever becomes of a request.
    bool keepsBlock() const;
    // A connect the user (or a rule) asked for is under way and has not connected yet: its
    // transition shows on the main screen's switch.
    bool isConnectRequestRunning() const;
    const std::optional<LastConnectionInfo> &connectionInfo() const { return m_connectionInfo; }
    // Where the tunnel leads while it is up (`Settings.connectedLocation`). It is stored before
    // the status that goes with it is announced, so a listener to either reads the new one.
    std::optional<UILocation> connectedLocation() const;

    // What the status-bar icon shows. The screens that end a user step set it too, through
    // here, so that the icon follows one state and a change is never lost to a stale copy.
    StatusIconState statusIconState() const { return m_statusIconState; }
    void setStatusIconState(StatusIconState state);

    // The popover must show the profile-installation or the keychain-access screen. Setting
    // either to true turns the status icon to `error`.
    bool showVpnProfileInstallView() const { return m_showVpnProfileInstallView; }
    void setShowVpnProfileInstallView(bool show);
    bool showKeychainAccessView() const { return m_showKeychainAccessView; }
    void setShowKeychainAccessView(bool show);

    // --- requests ------------------------------------------------------------------------
    // Whether the user must act first (install the profile, allow keychain access); sets the
    // flags. A flag set earlier stays set until its screen resets it.
    bool needsUserInteraction();
    // As above, and when the user must act, opens the popover on the screen that asks.
    bool checkUserInteraction();

    // Resumes the request kept while the user acted on a screen (installed the profile,
    // allowed keychain access), taking it out; nothing when none is kept.
    void resumeKeptRequest();
    // Connects to one chosen server; the completion hears of failures only.
    void connectToServer(std::shared_ptr<ServerItem> server, const UILocation &location,
                         ConnectionInitiator initiatedBy, ConnectionCompletion onCompletion);
    // Probes the candidates and connects to the first that answers, failing over in order of
    // reply time. The completion gets nil once connected (and at every later connection),
    // a failure when every candidate failed or a connection dropped for good.
    void connectToServers(std::vector<std::shared_ptr<ServerItem>> servers,
                          const UILocation &location, ConnectionInitiator initiatedBy,
                          ConnectionCompletion onCompletion);
    // Tries the best remaining candidate.
    void connectToNextServer();
    // The user's disconnect: the running request reports nothing more.
    void disconnect(StopCompletion onCompletion = {});
    // The user's way out of the kill switch: a disconnect, and `isUnblocking()` until charon
    // has taken the block out.
    void unblock(StopCompletion onCompletion = {});
    // Stops the tunnel; the completion gets the facade's error.
    void stopVpn(StopCompletion onCompletion = {});

    // --- tunnel status -------------------------------------------------------------------
    void didChangeStatus(VpnConnectionStatus status,
                         std::optional<QDateTime> connectedDate) override;
    void didFinishInitializing() override;
    void didChangeBlocking(bool blocking) override;
    void handleConnected();
    void handleDisconnected();
    void handleConnecting();

    // The user-visible text of an error.
    static QString errorMessage(ConnectionError error);

    // Where the running request stands. An attempt, or the connection it made, fails over; a
    // status that arrives while probing or waiting for the user belongs to an older tunnel
    // and neither starts another attempt nor completes the request.
    enum class RequestState { idle, waitingForUser, probing, attempting, connected };
    Q_ENUM(RequestState)
    RequestState requestState() const { return m_state; }

signals:
    // The tunnel's status changed; then the facade's report that brought it, which comes at
    // every report, a repeated status too. Both before the manager acts on the report, after
    // the connected location and date that go with it are stored.
    void vpnStatusChanged(VpnConnectionStatus status);
    void vpnStatusReported(VpnConnectionStatus status);
    void statusIconStateChanged(StatusIconState state);
    void requestStateChanged(ConnectionManager::RequestState state);
    // The user must act: the popover should open (unless a detached window is open or it is
    // shown already), on the screen that asks.
    void popoverRequested();
    // The popover's container should choose its screen again.
    void viewUpdateRequested();
    // A tunnel came up: an earlier connection issue is over.
    void connectionIssueResolved();
    // The tunnel facade has read the system configuration.
    void initialized();
    void connectedLocationChanged();
    // The kill switch started or stopped holding the traffic back.
    void blockingTrafficChanged(bool blocking);
    void killSwitchRefusedChanged(bool refused);

private:
    // The attempt the tunnel is busy with. When it starts while an earlier tunnel is still
    // up, the first disconnected status is that tunnel's teardown, not this attempt's end.
    struct Attempt {
        unsigned id = 0;
        bool awaitsTeardown = false;
        bool sawConnecting = false;
    };

    void setState(RequestState state);
    void startAttempt();
    struct ProbeList;
    void probeCandidates(unsigned request);
    void readProbeAddresses(unsigned request, std::shared_ptr<ProbeList> list);
    void readProbeAddressesLater(unsigned request, std::shared_ptr<ProbeList> list);
    void startProbes(unsigned request, ProbeList &list);
    void probeFinished(unsigned request, bool answered);
    void reportDisconnection();
    // The request ran out of servers, or of the token, while the kill switch holds: it ends,
    // the system goes on reconnecting on demand, and the blocked-connection screen shows.
    void endRequestUnderBlock(ConnectionError error);
    void disarmWithoutOnDemand();
    // Notes what charon told of the block; an unblock is over once charon says it is out.
    void blockNewsArrived();
    void noteKillSwitchFault();
    void handleForeignConnection();
    bool failsOverOnDisconnection() const;
    void postStatusDidChange();
    // The error a failed connect ends in: `otherwise`, unless another user's block is why.
    ConnectionError namedFailure(ConnectionError otherwise) const;
    void sendEvent(ConnectionTrackingEvent::Kind kind, const QString &error = {},
                   const QString &errorDescription = {});
    // Stores where the tunnel that came up leads: the request's location, or for a tunnel that
    // is not the running request's, what the tunnel itself says.
    void recordConnectedLocation();
    void setConnectedLocation(const std::optional<UILocation> &location);
    void launchSavedApplication();
    // The tunnel facade gets what the settings decide of the tunnel (Settings::tunnelPreferences).
    void handTunnelPreferences();
    quint32 randomBelow(quint32 upperBound);
    Scheduler &scheduler();
    Workspace &workspace();

    const QString m_keychainTokenService;
    Services m_services;
    std::unique_ptr<MarrowvaneVpnCore> m_vpnConnection;
    VpnConnectionStatus m_vpnStatus = VpnConnectionStatus::disconnected;
    std::optional<QDateTime> m_connectedDate;
    std::optional<LocationCategory> m_connectCategory;
    bool m_isSingleMode = false;
    CandidateQueue m_candidates;
    ConnectionCompletion m_onCompletion;
    ConnectionInitiator m_initiatedBy = ConnectionInitiator::none;
    bool m_userWantsToBeDisconnected = true;
    bool m_isCurrentlyConnected = false;
    bool m_blockingTraffic = false;
    bool m_blockHeldWhenCharonWentSilent = false;
    bool m_unblocking = false;
    bool m_killSwitchRefused = false;
    // A tunnel of ours came up while the profile reconnects on demand (keepsBlock).
    bool m_blockArmed = false;
    bool m_showVpnProfileInstallView = false;
    bool m_showKeychainAccessView = false;
    StatusIconState m_statusIconState = StatusIconState::normal;
    std::optional<LastConnectionInfo> m_connectionInfo;

    RequestState m_state = RequestState::idle;
    // Every request gets a new number; probe replies of an older one are ignored.
    unsigned m_request = 0;
    // Probes of the current request still out, and whether one has started an attempt.
    int m_probesPending = 0;
    bool m_probingStarted = false;
    // The probes of the current request, unless a test makes them one by one.
    std::unique_ptr<Ikev2PingRound> m_probeRound;
    // Attempts left when no candidate answered the probe; none while a reply ranks them.
    std::optional<int> m_unansweredAttemptsLeft;
    // The location recorded when an attempt of ours connected, for that tunnel coming back.
    std::optional<UILocation> m_ownConnectedLocation;
    Attempt m_attempt;
    unsigned m_attempts = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
