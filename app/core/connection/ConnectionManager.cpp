#include "app/core/connection/ConnectionManager.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <utility>

#include "api/client/Keychain.h"
#include "app/core/settings/Settings.h"
#include "app/core/support/AppNotification.h"
#include "platform/bundle/AppLocale.h"
#include "platform/desktop/Workspace.h"
#include "platform/log/Log.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/Scheduler.h"
#include "platform/vpn/SystemVpnManager.h"

namespace {

const Log connectionManagerLog("ConnectionManager");

// What a tunnel failure means to the user.
ConnectionError connectionError(const VpnError &error) {
    const auto own = error.connectionError();
    if (!own) return ConnectionError::generic;
    switch (*own) {
        case VpnConnectionError::tunnelStartFailed:
            return ConnectionError::tunnelStartFailed;
        case VpnConnectionError::configurationError:
            return ConnectionError::configurationError;
        case VpnConnectionError::vpnManagerUnavailable:
            return ConnectionError::vpnManagerUnavailable;
        case VpnConnectionError::keychainAccessFailed:
            return ConnectionError::keychainAccessFailed;
        case VpnConnectionError::genericVpnError:
            return ConnectionError::generic;
    }
    return ConnectionError::generic;
}

}  // namespace

QString ConnectionManager::errorMessage(ConnectionError error) {
    switch (error) {
        case ConnectionError::reconnectFailed:
            return AppLocale::text("ConnectionManagerLocalizedMessageReconnectFail",
                                   "An error occured while trying to reconnect to the vpn server.");
        case ConnectionError::keychainAccessFailed:
            return AppLocale::text("ConnectionManagerLocalizedMessageFail",
                                   "Please allow keychain access to establish the vpn connection.");
        case ConnectionError::blockedByAnotherUser:
            return AppLocale::text(
                "ConnectionManagerLocalizedMessageOtherUsersKillSwitch",
                "Another user of this computer has the kill switch on, which blocks this "
                "computer's internet connection. It stays blocked until they unblock their "
                "connection or quit the app.");
        default:
            return AppLocale::text(
                "ConnectionManagerLocalizedMessageDefault",
                "An error occured while trying to establish the vpn connection.");
    }
}

ConnectionManager::ConnectionManager(const QString &keychainTokenService, Services services)
    : m_keychainTokenService(keychainTokenService),
      m_services(std::move(services)),
      m_vpnConnection(std::make_unique<MarrowvaneVpnCore>(MarrowvaneVpnCore::VpnProtocol::ikev2,
                                                          keychainTokenService)) {
    m_vpnConnection->setDelegate(this);
    handTunnelPreferences();
}

ConnectionManager::~ConnectionManager() {
    *m_alive = false;
    m_vpnConnection->setDelegate(nullptr);
}

// --- user interaction -----------------------------------------------------------------------

void ConnectionManager::setShowVpnProfileInstallView(bool show) {
    m_showVpnProfileInstallView = show;
    if (show) setStatusIconState(StatusIconState::error);
}

void ConnectionManager::setShowKeychainAccessView(bool show) {
    m_showKeychainAccessView = show;
    if (show) setStatusIconState(StatusIconState::error);
}

bool ConnectionManager::needsUserInteraction() {
    if (Keychain::requiresUserInteraction(m_keychainTokenService)) {
        setShowKeychainAccessView(true);
    }
    if (!m_vpnConnection->isProfileInstalled()) setShowVpnProfileInstallView(true);
    return m_showVpnProfileInstallView || m_showKeychainAccessView;
}

bool ConnectionManager::checkUserInteraction() {
    if (!needsUserInteraction()) return false;
    emit popoverRequested();
    emit viewUpdateRequested();
    return true;
}

// --- connecting -----------------------------------------------------------------------------

void ConnectionManager::resumeKeptRequest() {
    connectionManagerLog.trace();
    if (!m_connectionInfo) return;
    LastConnectionInfo info = std::move(*m_connectionInfo);
    m_connectionInfo.reset();
    if (info.isSingleMode && info.server) {
        connectToServer(info.server, info.location, info.initiator, std::move(info.onCompletion));
    } else if (info.servers) {
        connectToServers(std::move(*info.servers), info.location, info.initiator,
                         std::move(info.onCompletion));
    }
}

void ConnectionManager::connectToServer(std::shared_ptr<ServerItem> server,
                                        const UILocation &location, ConnectionInitiator initiatedBy,
                                        ConnectionCompletion onCompletion) {
    const QString address = server->ip().value_or(QString());
    connectionManagerLog.debug("connecting to server: " + server->name() + " - ip: " + address);
    m_connectionInfo =
        LastConnectionInfo{true, std::nullopt, server, location, initiatedBy, onCompletion};
    if (checkUserInteraction()) {
        setState(RequestState::waitingForUser);
        return;
    }
    ++m_request;
    m_isSingleMode = true;
    disarmWithoutOnDemand();
    // The connected location takes it: a chosen favourite server is then known as one.
    m_connectCategory = server->favoriteCategory();
    m_initiatedBy = initiatedBy;
    m_userWantsToBeDisconnected = false;

    const auto token = Keychain::getTokenData(m_keychainTokenService);
    if (!token || address.isEmpty()) {
        setState(RequestState::idle);
        if (onCompletion) onCompletion(ConnectionError::keychainAccessFailed);
        return;
    }
    const ServerInfo info{address, server->name(), server->city(), server->countryCode(), ""};
    startAttempt();
    const unsigned attempt = m_attempt.id;
    handTunnelPreferences();
    m_vpnConnection->connect(
        info, token->username, token->passwordReference,
        [this, alive = std::weak_ptr<bool>(m_alive), attempt, onCompletion, info](
            bool, std::optional<VpnError> error) {
            if (!alive.lock()) return;
            if (error) {
                connectionManagerLog.error(error->description());
                if (attempt == m_attempt.id && m_state == RequestState::attempting) {
                    setState(RequestState::idle);
                }
                if (onCompletion) onCompletion(connectionError(*error));
                return;
            }
            m_onCompletion = onCompletion;
            connectionManagerLog.debug("VPN is connecting to server: " + info.hostname +
                                       " - ip: " + info.ip);
        });
}

void ConnectionManager::connectToServers(std::vector<std::shared_ptr<ServerItem>> servers,
                                         const UILocation &location,
                                         ConnectionInitiator initiatedBy,
                                         ConnectionCompletion onCompletion) {
    connectionManagerLog.trace();
    m_connectionInfo =
        LastConnectionInfo{false, servers, nullptr, location, initiatedBy, onCompletion};
    if (checkUserInteraction()) {
        setState(RequestState::waitingForUser);
        return;
    }
    const unsigned request = ++m_request;
    m_isSingleMode = false;
    disarmWithoutOnDemand();
    m_onCompletion = std::move(onCompletion);
    m_initiatedBy = initiatedBy;
    m_userWantsToBeDisconnected = false;

    m_unansweredAttemptsLeft.reset();
    // Each candidate equally likely at each place, so that equal reply times spread the load.
    const auto count = static_cast<quint32>(servers.size());
    for (quint32 i = 0; i + 1 < count; ++i) {
        const quint32 d = randomBelow(count - i);
        if (d != 0) std::swap(servers[i], servers[i + d]);
    }
    m_candidates = CandidateQueue(std::move(servers));
    setState(RequestState::probing);
    probeCandidates(request);
}

// The addresses of the candidates to probe, read a slice a turn, and each one's place in the
// list by its place in the round.
struct ConnectionManager::ProbeList {
    std::vector<std::size_t> probed;
    std::vector<QString> hosts;
    std::size_t next = 0;
};

namespace {

// Candidates whose addresses are read in one turn of the main queue: a long list is read in
// slices of a few milliseconds each rather than in one stall.
constexpr std::size_t kAddressesPerTurn = 16384;

}  // namespace

void ConnectionManager::probeCandidates(unsigned request) {
    m_probingStarted = false;
    m_probesPending = 0;
    // A later request's round ends the earlier one's: its replies would count for nothing.
    m_probeRound.reset();
    auto list = std::make_shared<ProbeList>();
    list->probed.reserve(m_candidates.shuffled().size());
    list->hosts.reserve(m_candidates.shuffled().size());
    // A long list starts in a turn of its own, apart from the work that made it.
    if (m_candidates.shuffled().size() > kAddressesPerTurn) {
        readProbeAddressesLater(request, std::move(list));
    } else {
        readProbeAddresses(request, std::move(list));
    }
}

void ConnectionManager::readProbeAddressesLater(unsigned request, std::shared_ptr<ProbeList> list) {
    // A timer of a millisecond rather than the main queue or a zero timer, which run in the
    // same pass as the work that queued them, ahead of the timers and sockets waiting meanwhile.
    scheduler().after(0.001, [this, alive = std::weak_ptr<bool>(m_alive), request, list] {
        if (alive.lock()) readProbeAddresses(request, list);
    });
}

void ConnectionManager::readProbeAddresses(unsigned request, std::shared_ptr<ProbeList> list) {
    if (request != m_request || m_state != RequestState::probing) return;
    const auto &candidates = m_candidates.shuffled();
    const std::size_t end = std::min(candidates.size(), list->next + kAddressesPerTurn);
    for (; list->next < end; ++list->next) {
        auto host = candidates[list->next]->ip().value_or(QString());
        if (host.isEmpty()) continue;
        list->probed.push_back(list->next);
        list->hosts.push_back(std::move(host));
    }
    if (list->next < candidates.size()) {
        readProbeAddressesLater(request, std::move(list));
        return;
    }
    startProbes(request, *list);
}

void ConnectionManager::startProbes(unsigned request, ProbeList &list) {
    auto &hosts = list.hosts;
    m_probesPending = static_cast<int>(hosts.size());
    auto heard = [this, alive = std::weak_ptr<bool>(m_alive), request,
                  probed =
                      std::move(list.probed)](std::span<const Ikev2PingRound::Result> results) {
        if (!alive.lock()) return;
        for (const auto &result : results) {
            // A later request has candidates of its own; this one's replies rank nothing.
            if (result.time && request == m_request) {
                const std::size_t index = probed[result.peer];
                m_candidates.shuffled()[index]->setPing(
                    static_cast<qint64>(std::trunc(*result.time * 1000)));
                m_candidates.update(index);
            }
            // Started here rather than after a further turn of the main queue, where the
            // other probes' replies would already be waiting in front of it.
            probeFinished(request, result.time.has_value());
        }
    };
    if (hosts.empty()) {
        MainQueue::async([this, alive = std::weak_ptr<bool>(m_alive), request] {
            if (alive.lock()) probeFinished(request, false);
        });
    } else if (m_services.makePing) {
        const auto shared = std::make_shared<decltype(heard)>(std::move(heard));
        for (std::size_t peer = 0; peer < hosts.size(); ++peer) {
            auto probe = m_services.makePing();
            probe->onCompletion = [shared, peer](std::optional<double> time,
                                                 std::optional<UdpSocketError> error) {
                const Ikev2PingRound::Result result{peer, time, std::move(error)};
                (*shared)({&result, 1});
            };
            probe->ping(hosts[peer], probePort, probeTimeout);
        }
    } else {
        m_probeRound = std::make_unique<Ikev2PingRound>(std::move(hosts), probePort, probeTimeout,
                                                        std::move(heard));
    }
}

void ConnectionManager::probeFinished(unsigned request, bool answered) {
    if (request != m_request || m_state != RequestState::probing) return;
    m_probesPending = std::max(0, m_probesPending - 1);
    if (m_probingStarted) return;
    if (answered) {
        m_probingStarted = true;
        connectToNextServer();
    } else if (m_probesPending == 0) {
        // Nobody answered (probes blocked on the way, say): the candidates still deserve a try,
        // but each try waits out the tunnel's whole time-out, so only a few of them.
        connectionManagerLog.info(
            QString("no candidate answered the probe; trying up to %1 in shuffled order")
                .arg(maxUnansweredAttempts));
        m_probingStarted = true;
        m_unansweredAttemptsLeft = maxUnansweredAttempts;
        connectToNextServer();
    }
}

void ConnectionManager::connectToNextServer() {
    connectionManagerLog.trace();
    while (true) {
        if (m_unansweredAttemptsLeft == 0 && !m_candidates.empty()) {
            connectionManagerLog.info(QString("%1 candidates left untried: none answered the probe")
                                          .arg(m_candidates.size()));
            m_candidates.clear();
        }
        if (m_candidates.empty()) {
            connectionManagerLog.error("VPN connection failed. End of server list reached.");
            if (keepsBlock()) {
                endRequestUnderBlock(namedFailure(ConnectionError::endOfServerListReached));
                return;
            }
            stopVpn();
            if (m_onCompletion)
                m_onCompletion(namedFailure(ConnectionError::endOfServerListReached));
            return;
        }
        const auto server = m_candidates.takeBest();
        const QString address = server->ip().value_or(QString());
        connectionManagerLog.debug("connecting to server: " + address + " - " + server->name());
        m_connectCategory = server->favoriteCategory();
        if (address.isEmpty()) {
            connectionManagerLog.warning("skipping server without an address: " + server->name());
            continue;
        }
        const ServerInfo info{address, "", server->city(), server->countryCode(),
                              server->countryCode().value_or(QString())};
        const auto token = Keychain::getTokenData(m_keychainTokenService);
        if (!token) {
            connectionManagerLog.error("VPN connection failed. Keychain access error.");
            if (keepsBlock()) {
                endRequestUnderBlock(ConnectionError::keychainAccessFailed);
                return;
            }
            stopVpn();
            if (m_onCompletion) m_onCompletion(ConnectionError::keychainAccessFailed);
            return;
        }
        if (m_unansweredAttemptsLeft) --*m_unansweredAttemptsLeft;
        startAttempt();
        const unsigned attempt = m_attempt.id;
        handTunnelPreferences();
        m_vpnConnection->connect(
            info, token->username, token->passwordReference,
            [this, alive = std::weak_ptr<bool>(m_alive), attempt, info](
                bool, std::optional<VpnError> error) {
                if (!alive.lock()) return;
                if (!error) {
                    connectionManagerLog.debug("VPN is connecting to server: " + info.hostname +
                                               " - ip: " + info.ip);
                    return;
                }
                connectionManagerLog.error(error->description());
                // A later attempt has taken over; it fails over by itself.
                if (attempt != m_attempt.id || m_state != RequestState::attempting) return;
                if (!m_userWantsToBeDisconnected) connectToNextServer();
            });
        return;
    }
}

bool ConnectionManager::isConnectRequestRunning() const {
    return m_initiatedBy != ConnectionInitiator::none &&
           (m_state == RequestState::probing || m_state == RequestState::attempting ||
            m_state == RequestState::waitingForUser);
}

void ConnectionManager::startAttempt() {
    const bool tunnelUp = m_vpnStatus == VpnConnectionStatus::connected ||
                          m_vpnStatus == VpnConnectionStatus::connecting ||
                          m_vpnStatus == VpnConnectionStatus::reasserting ||
                          m_vpnStatus == VpnConnectionStatus::disconnecting;
    m_attempt = Attempt{++m_attempts, tunnelUp, false};
    setState(RequestState::attempting);
}

void ConnectionManager::disconnect(StopCompletion onCompletion) {
    connectionManagerLog.trace();
    m_onCompletion = nullptr;
    stopVpn(std::move(onCompletion));
}

void ConnectionManager::unblock(StopCompletion onCompletion) {
    connectionManagerLog.trace();
    if (blockMayHold() && !m_unblocking) {
        connectionManagerLog.info("unblocking: waiting for charon to take the kill switch out");
        m_unblocking = true;
        emit viewUpdateRequested();
    }
    disconnect(std::move(onCompletion));
}

void ConnectionManager::endRequestUnderBlock(ConnectionError error) {
    // Only the user turns the kill switch off: the system goes on trying the last server it
    // was given, and the traffic stays held until then. What it brings back is its own.
    connectionManagerLog.info(
        "the request is over; on demand goes on with the last server and the kill "
        "switch holds");
    m_initiatedBy = ConnectionInitiator::none;
    setState(RequestState::idle);
    if (m_onCompletion) m_onCompletion(error);
    emit viewUpdateRequested();
}

bool ConnectionManager::keepsBlock() const {
    return m_blockArmed && m_vpnConnection->isAutoReconnecting();
}

void ConnectionManager::disarmWithoutOnDemand() {
    // The profile went (removed, or never saved with on demand): there is no block to keep.
    if (!m_vpnConnection->isAutoReconnecting()) m_blockArmed = false;
}

bool ConnectionManager::charonAnswers() const {
    const SystemVpnManager *system = SystemVpnManager::shared();
    return !system || system->isServiceReachable();
}

void ConnectionManager::stopVpn(StopCompletion onCompletion) {
    connectionManagerLog.trace();
    m_userWantsToBeDisconnected = true;
    m_blockArmed = false;
    m_connectCategory.reset();
    // Probes still out and candidates not tried belong to a request that is over now.
    ++m_request;
    m_candidates.clear();
    m_unansweredAttemptsLeft.reset();
    setState(RequestState::idle);
    m_vpnConnection->disconnect(
        [this, alive = std::weak_ptr<bool>(m_alive),
         onCompletion = std::move(onCompletion)](std::optional<VpnError> error) {
            if (alive.lock()) setStatusIconState(StatusIconState::normal);
            if (onCompletion) onCompletion(error);
        });
}

// --- tunnel status --------------------------------------------------------------------------

void ConnectionManager::didChangeStatus(VpnConnectionStatus status,
                                        std::optional<QDateTime> connectedDate) {
    connectionManagerLog.debug("VPN status changed: " + stringValue(status));
    const bool connectedChanged = (status == VpnConnectionStatus::connected) !=
                                  (m_vpnStatus == VpnConnectionStatus::connected);
    const bool statusChanged = status != m_vpnStatus;
    m_connectedDate = std::move(connectedDate);
    m_vpnStatus = status;
    // First what a listener to the status reads, then the news.
    if (status == VpnConnectionStatus::connected) {
        recordConnectedLocation();
    } else if (status == VpnConnectionStatus::disconnected) {
        setConnectedLocation(std::nullopt);
    }
    if (statusChanged) emit vpnStatusChanged(status);
    emit vpnStatusReported(status);
    // charon answering again tells whether the block is still there.
    if (status != VpnConnectionStatus::invalid &&
        (m_blockHeldWhenCharonWentSilent || m_unblocking)) {
        const bool wasUnsure = m_blockHeldWhenCharonWentSilent;
        blockNewsArrived();
        if (wasUnsure && !m_blockHeldWhenCharonWentSilent) emit viewUpdateRequested();
    }
    NotificationCenter::defaultCenter().post(rawValue(AppNotification::mvVpnStatusChanged),
                                             QVariant::fromValue(status));
    // The blocked-connection screen goes when the tunnel is up above the block, and comes
    // back when it goes; a connect the user follows on the main screen keeps that screen.
    if (m_blockingTraffic && connectedChanged && !isConnectRequestRunning()) {
        emit viewUpdateRequested();
    }
    switch (status) {
        case VpnConnectionStatus::connected:
            handleConnected();
            break;
        case VpnConnectionStatus::disconnected:
            handleDisconnected();
            break;
        case VpnConnectionStatus::connecting:
            if (m_state == RequestState::attempting) m_attempt.sawConnecting = true;
            handleConnecting();
            break;
        case VpnConnectionStatus::invalid:
        case VpnConnectionStatus::disconnecting:
        case VpnConnectionStatus::reasserting:
            break;
    }
}

void ConnectionManager::handleConnected() {
    connectionManagerLog.trace();
    m_isCurrentlyConnected = true;
    if (m_state == RequestState::probing) {
        handleForeignConnection();
        return;
    }
    setState(RequestState::connected);
    m_blockArmed = m_blockArmed || m_vpnConnection->isAutoReconnecting();
    if (m_initiatedBy != ConnectionInitiator::none) {
        sendEvent(ConnectionTrackingEvent::Kind::connectionEstablished);
        if (m_services.banners) m_services.banners->showBanner(BannerZone::afterConnect);
        launchSavedApplication();
    } else {
        sendEvent(ConnectionTrackingEvent::Kind::connectionAutomaticallyReestablished);
    }
    m_initiatedBy = ConnectionInitiator::none;
    emit connectionIssueResolved();
    setStatusIconState(StatusIconState::connected);
    // The candidates not tried stay: should this connection drop, the next one takes over.
    if (m_onCompletion) m_onCompletion(std::nullopt);
    postStatusDidChange();
}

void ConnectionManager::handleForeignConnection() {
    // The request has not started an attempt yet, so this is an older tunnel that came back
    // (the system's on-demand rule, say): the user sees it, but it neither completes the
    // request nor takes its initiator, its location or its candidates.
    const auto server = m_vpnConnection->connectedServer();
    connectionManagerLog.info("an earlier tunnel came up while the request is probing: " +
                              (server ? server->ip : QString()));
    m_blockArmed = m_blockArmed || m_vpnConnection->isAutoReconnecting();
    sendEvent(ConnectionTrackingEvent::Kind::connectionAutomaticallyReestablished);
    emit connectionIssueResolved();
    setStatusIconState(StatusIconState::connected);
    postStatusDidChange();
}

void ConnectionManager::handleConnecting() {
    connectionManagerLog.trace();
    if (m_initiatedBy != ConnectionInitiator::none) {
        postStatusDidChange();
        return;
    }
    setStatusIconState(StatusIconState::connectedError);
    emit viewUpdateRequested();
}

void ConnectionManager::handleDisconnected() {
    connectionManagerLog.trace();
    scheduler().after(m_userWantsToBeDisconnected ? 0 : dropGracePeriod,
                      [this, alive = std::weak_ptr<bool>(m_alive)] {
                          if (alive.lock()) reportDisconnection();
                      });

    if (m_state == RequestState::connected) {
        // The connection the request made went down: the next candidate at once.
        if (failsOverOnDisconnection()) connectToNextServer();
        return;
    }
    if (m_state != RequestState::attempting) return;
    if (m_attempt.awaitsTeardown && !m_attempt.sawConnecting) {
        // The tunnel of the previous connection went down to make room for this attempt.
        m_attempt.awaitsTeardown = false;
        connectionManagerLog.debug("previous tunnel torn down for the new attempt");
        return;
    }
    if (m_isSingleMode) {
        setState(RequestState::idle);
        // A single server's connect hears only of the tunnel's errors, and another user's block
        // ends the attempt before charon is asked: it is named at once, as the fail-over names
        // it at the end of its list, rather than left to a switch that flips for ever.
        if (namedFailure(ConnectionError::generic) == ConnectionError::blockedByAnotherUser &&
            m_connectionInfo && m_connectionInfo->onCompletion) {
            m_connectionInfo->onCompletion(ConnectionError::blockedByAnotherUser);
        }
        return;
    }
    if (failsOverOnDisconnection()) connectToNextServer();
}

bool ConnectionManager::failsOverOnDisconnection() const {
    return !m_isSingleMode && !m_userWantsToBeDisconnected;
}

void ConnectionManager::reportDisconnection() {
    connectionManagerLog.debug("vpn status: " + stringValue(m_vpnStatus));
    if (m_vpnStatus != VpnConnectionStatus::disconnected) return;
    const bool failure = !m_userWantsToBeDisconnected || m_vpnConnection->isAutoReconnecting();
    if (!failure) {
        if (m_isCurrentlyConnected) {
            if (m_services.banners) m_services.banners->showBanner(BannerZone::afterDisconnect);
            sendEvent(ConnectionTrackingEvent::Kind::connectionTerminated);
        }
        setStatusIconState(StatusIconState::normal);
        postStatusDidChange();
        m_isCurrentlyConnected = false;
        return;
    }
    if (!m_isSingleMode && !m_candidates.empty()) {
        // The next candidate is being tried already.
        m_isCurrentlyConnected = false;
        return;
    }
    if (!m_userWantsToBeDisconnected) {
        sendEvent(m_isCurrentlyConnected ? ConnectionTrackingEvent::Kind::connectionDropped
                                         : ConnectionTrackingEvent::Kind::connectionFailed);
        m_userWantsToBeDisconnected = true;
    }
    if (m_initiatedBy == ConnectionInitiator::none) {
        if (m_onCompletion) m_onCompletion(namedFailure(ConnectionError::reconnectFailed));
        setStatusIconState(StatusIconState::connectedError);
        emit viewUpdateRequested();
        m_isCurrentlyConnected = false;
        return;
    }
    sendEvent(ConnectionTrackingEvent::Kind::connectionFailed, "unexpectedVpnManagerError",
              errorMessage(ConnectionError::generic));
    if (m_onCompletion) m_onCompletion(namedFailure(ConnectionError::generic));
    postStatusDidChange();
    m_isCurrentlyConnected = false;
}

ConnectionError ConnectionManager::namedFailure(ConnectionError otherwise) const {
    // Another user's block is neither the tunnel's fault nor this user's to mend: named.
    const auto fault = m_vpnConnection->killSwitchFault();
    if (fault && fault->kind == KillSwitchFault::Kind::heldByAnotherUser)
        return ConnectionError::blockedByAnotherUser;
    return otherwise;
}

void ConnectionManager::didChangeBlocking(bool blocking) {
    noteKillSwitchFault();
    if (blocking == m_blockingTraffic) {
        blockNewsArrived();
        return;
    }
    connectionManagerLog.info(blocking ? "the kill switch holds the traffic back"
                                       : "the kill switch is off");
    m_blockingTraffic = blocking;
    // A block that goes with charon's answers may still be in place (a charon that hangs
    // keeps its policies and its routes): it is not told as gone until charon says so.
    if (!blocking && !charonAnswers()) {
        connectionManagerLog.warning(
            "charon stopped answering while the kill switch held: it may hold still");
        m_blockHeldWhenCharonWentSilent = true;
    }
    emit blockingTrafficChanged(blocking);
    blockNewsArrived();
    // The blocked-connection screen shows only while the block is in place.
    if (!blocking || !isConnectRequestRunning()) emit viewUpdateRequested();
}

void ConnectionManager::noteKillSwitchFault() {
    const auto fault = m_vpnConnection->killSwitchFault();
    const bool refused = fault && fault->kind == KillSwitchFault::Kind::refused;
    if (refused == m_killSwitchRefused) return;
    m_killSwitchRefused = refused;
    if (refused) {
        connectionManagerLog.warning("the kill switch is not active: charon refused it (" +
                                     fault->detail + ")");
    } else {
        connectionManagerLog.info("the kill switch's refusal is over");
    }
    emit killSwitchRefusedChanged(refused);
}

void ConnectionManager::blockNewsArrived() {
    if (!charonAnswers()) return;
    m_blockHeldWhenCharonWentSilent = false;
    if (!m_unblocking || m_blockingTraffic) return;
    connectionManagerLog.info("unblocked: charon took the kill switch out");
    m_unblocking = false;
    emit viewUpdateRequested();
}

void ConnectionManager::didFinishInitializing() {
    connectionManagerLog.trace();
    NotificationCenter::defaultCenter().post(rawValue(AppNotification::vpnDidFinishInitializing),
                                             QVariant::fromValue<QObject *>(this));
    setStatusIconState(m_vpnStatus == VpnConnectionStatus::connected ? StatusIconState::connected
                                                                     : StatusIconState::normal);
    emit initialized();
}

// --- helpers --------------------------------------------------------------------------------

void ConnectionManager::setState(RequestState state) {
    if (state == m_state) return;
    connectionManagerLog.verbose(
        QString("request state: %1 -> %2").arg(enumName(m_state), enumName(state)));
    m_state = state;
    emit requestStateChanged(state);
}

void ConnectionManager::setStatusIconState(StatusIconState state) {
    if (state == m_statusIconState) return;
    m_statusIconState = state;
    emit statusIconStateChanged(state);
}

void ConnectionManager::postStatusDidChange() {
    NotificationCenter::defaultCenter().post(rawValue(AppNotification::vpnStatusDidChange),
                                             QVariant::fromValue<QObject *>(this));
}

void ConnectionManager::sendEvent(ConnectionTrackingEvent::Kind kind, const QString &error,
                                  const QString &errorDescription) {
    if (m_services.analytics) m_services.analytics->send({kind, error, errorDescription});
}

std::optional<UILocation> ConnectionManager::connectedLocation() const {
    return Settings::shared().connectedLocation();
}

void ConnectionManager::recordConnectedLocation() {
    const auto server = m_vpnConnection->connectedServer();
    if (!server) return;
    if (m_state == RequestState::probing) {
        // An older tunnel came back: it keeps the location it had when it was ours.
        if (m_ownConnectedLocation && m_ownConnectedLocation->ip == server->ip) {
            setConnectedLocation(*m_ownConnectedLocation);
            return;
        }
        UILocation location;
        location.ip = server->ip;
        location.countryCode = server->countryCode;
        location.city = server->city;
        setConnectedLocation(location);
        return;
    }
    UILocation location = m_connectionInfo ? m_connectionInfo->location : UILocation{};
    location.ip = server->ip;
    location.countryCode = server->countryCode;
    location.city = server->city;
    location.category = m_connectCategory;
    m_ownConnectedLocation = location;
    setConnectedLocation(location);
}

void ConnectionManager::setConnectedLocation(const std::optional<UILocation> &location) {
    Settings &settings = Settings::shared();
    // Every field counts: another server of the same location is news too.
    const auto form = [](const std::optional<UILocation> &l) {
        return l ? l->keyedForm() : QVariantMap();
    };
    if (form(settings.connectedLocation()) == form(location)) return;
    settings.setConnectedLocation(location);
    emit connectedLocationChanged();
}

// Handed before every connect rather than kept in step by an observer: the tunnel takes them
// only when it builds a profile, and a change made while connected reaches the next tunnel.
void ConnectionManager::handTunnelPreferences() {
    m_vpnConnection->setTunnelPreferences(Settings::shared().tunnelPreferences());
}

void ConnectionManager::launchSavedApplication() {
    const Settings &settings = Settings::shared();
    if (!settings.autoAppLaunch()) return;
    const auto application = settings.savedStartupApplication();
    if (!application) return;
    workspace().launchApplication(application->bundleIdentifier);
}

quint32 ConnectionManager::randomBelow(quint32 upperBound) {
    if (m_services.random) return m_services.random(upperBound) % upperBound;
    return QRandomGenerator::global()->bounded(upperBound);
}

Scheduler &ConnectionManager::scheduler() {
    return m_services.scheduler ? *m_services.scheduler : Scheduler::shared();
}

Workspace &ConnectionManager::workspace() {
    return m_services.workspace ? *m_services.workspace : Workspace::shared();
}
