/*
 * Drives one system VPN profile through asynchronous steps. Connecting, disconnecting and
 * installing each load the stored profile first, edit it in memory through m_manager->profile()
 * and then save it, with the completions carrying the flow from step to step. Status travels the
 * other way: system notifications reach statusDidChange, which sets m_connectedServer from
 * m_connectingToServer and then tells the delegate. Completions that use this object go through
 * guarded, since the system may answer after it is gone. With no shared manager the operations
 * return at once and the queries answer false or nothing.
 */
#include "vpncore/VpnManagerIkev2.h"

#include "api/client/Keychain.h"
#include "platform/bundle/Bundle.h"
#include "platform/runtime/Uuid.h"

#include <cstdio>

const QString VpnManagerIkev2::placeholderCredential = QStringLiteral("quux");

namespace {

// Keeps "no error" as an empty optional, so a system result can be handed straight to the
// framework's completions.
std::optional<VpnError> vpnError(const std::optional<SystemVpnError> &error) {
    if (!error) return std::nullopt;
    return VpnError(*error);
}

}  // namespace

VpnManagerIkev2::VpnManagerIkev2(QUuid deviceId, QString tokenService)
    : m_deviceId(deviceId), m_keychainTokenService(std::move(tokenService)) {
    // isProfileInstalled recognises the profile by this exact name, so changing how it is built
    // makes a profile stored under the old name count as not installed.
    const QString name = Bundle::name();
    m_profileName = (name.isEmpty() ? QStringLiteral("VPN") : name) + QStringLiteral(" (IKEV2)");
    m_manager = SystemVpnManager::shared();
    // Without a manager both observer ids stay 0, which the destructor takes as nothing to remove.
    if (!m_manager) return;
    m_observer = NotificationCenter::defaultCenter().addObserver(
        SystemVpnManager::statusDidChangeNotification,
        [this](const Notification &) { statusDidChange(); }, m_manager->connection());
    m_blockingObserver = NotificationCenter::defaultCenter().addObserver(
        SystemVpnManager::blockingDidChangeNotification,
        [this](const Notification &) {
            if (m_delegate) m_delegate->didChangeBlocking(m_manager->isBlockingTraffic());
        },
        m_manager->connection());
    // The delegate is looked up when the load completes, not when it is requested, so one set
    // after construction but before that point still gets the first status, followed by
    // didFinishInitializing. After a load error neither call is made.
    m_manager->loadFromPreferences(guarded([this](std::optional<SystemVpnError> error) {
        if (error || !m_delegate) return;
        m_delegate->didChangeStatus(convertVpnStatus(m_manager->status()),
                                    m_manager->connectedDate());
        m_delegate->didFinishInitializing();
    }));
}

// The notification callbacks capture a plain `this` and don't pass through guarded, so they have
// to be removed here before the object goes.
VpnManagerIkev2::~VpnManagerIkev2() {
    *m_alive = false;
    if (m_observer) NotificationCenter::defaultCenter().removeObserver(m_observer);
    if (m_blockingObserver) NotificationCenter::defaultCenter().removeObserver(m_blockingObserver);
}

// The returned function holds only a weak pointer to m_alive. The manager owns the flag, so
// destroying the manager expires the pointer and a late completion does nothing, not even call the
// caller's own completion.
std::function<void(std::optional<SystemVpnError>)> VpnManagerIkev2::guarded(
    std::function<void(std::optional<SystemVpnError>)> work) const {
    return [alive = std::weak_ptr<bool>(m_alive),
            work = std::move(work)](std::optional<SystemVpnError> error) {
        if (alive.lock()) work(error);
    };
}

VpnConnectionStatus VpnManagerIkev2::convertVpnStatus(SystemVpnStatus status) {
    switch (status) {
        case SystemVpnStatus::disconnected:
            return VpnConnectionStatus::disconnected;
        case SystemVpnStatus::connecting:
            return VpnConnectionStatus::connecting;
        case SystemVpnStatus::connected:
            return VpnConnectionStatus::connected;
        case SystemVpnStatus::reasserting:
            return VpnConnectionStatus::reasserting;
        case SystemVpnStatus::disconnecting:
            return VpnConnectionStatus::disconnecting;
        case SystemVpnStatus::invalid:
            return VpnConnectionStatus::invalid;
    }
    // The switch has no default, so a compiler can warn about an unhandled status; a value outside
    // the enum is reported as invalid.
    return VpnConnectionStatus::invalid;
}

void VpnManagerIkev2::statusDidChange() {
    // The server is settled before the delegate is called, so a delegate that asks
    // connectedServer() from didChangeStatus gets the answer for the new status: the target of the
    // last connect when connected, nothing in any other state, reasserting included.
    m_connectedServer.reset();
    if (m_manager->status() == SystemVpnStatus::connected) m_connectedServer = m_connectingToServer;
    if (m_delegate) {
        m_delegate->didChangeStatus(convertVpnStatus(m_manager->status()),
                                    m_manager->connectedDate());
    }
}

bool VpnManagerIkev2::isProfileInstalled() const {
    return m_manager && m_manager->profile().localizedDescription == m_profileName;
}

// Answers from the profile in memory: connect turns the flag on and disconnect turns it off, both
// before their save has finished.
bool VpnManagerIkev2::isAutoReconnecting() const {
    return m_manager && m_manager->profile().isOnDemandEnabled;
}

bool VpnManagerIkev2::isBlockingTraffic() const {
    return m_manager && m_manager->isBlockingTraffic();
}

std::optional<KillSwitchFault> VpnManagerIkev2::killSwitchFault() const {
    return m_manager ? m_manager->killSwitchFault() : std::nullopt;
}

// Builds a fresh configuration each time, so nothing of the previous one survives a connect or an
// install. passwordReference is a keychain reference, not the password itself.
VpnIkev2Protocol VpnManagerIkev2::configureIkev2Protocol(
    const QString &host, const QString &username, const QByteArray &passwordReference) const {
    VpnIkev2Protocol p;
    p.authenticationMethod = VpnAuthenticationMethod::certificate;
    p.useExtendedAuthentication = true;
    p.localIdentifier = uuidText(m_deviceId);
    // A wildcard over the domain in the latest preferences: a serverDomain of "abc" gives "*.abc".
    // It is read when the profile is built, so preferences set while a load is pending still
    // count.
    p.remoteIdentifier = QStringLiteral("*.") + m_tunnelPreferences.serverDomain;
    p.deadPeerDetectionRate = VpnDeadPeerDetectionRate::high;
    p.enablePFS = true;
    p.disconnectOnSleep = true;
    p.ikeSecurityAssociationParameters.integrityAlgorithm = VpnIntegrityAlgorithm::sha256;
    p.ikeSecurityAssociationParameters.encryptionAlgorithm = VpnEncryptionAlgorithm::aes256;
    p.childSecurityAssociationParameters.encryptionAlgorithm = VpnEncryptionAlgorithm::aes256;
    p.childSecurityAssociationParameters.integrityAlgorithm = VpnIntegrityAlgorithm::sha256;
    p.serverAddress = host;
    p.username = username;
    p.passwordReference = passwordReference;
    return p;
}

// Without a manager the completion is dropped uncalled; the callers here have already returned in
// that case.
void VpnManagerIkev2::saveManager(SystemVpnManager::Completion onCompletion) {
    if (m_manager) m_manager->saveToPreferences(std::move(onCompletion));
}

void VpnManagerIkev2::connect(const ServerInfo &server, const QString &username,
                              const QByteArray &password, ConnectCompletion onCompletion) {
    // Recorded before any system call, because statusDidChange copies it once the tunnel reports
    // connected.
    m_connectingToServer = server;
    doConnect(server, username, password, std::move(onCompletion));
}

// One read of the stored profile, one save (which writes only what changed), then the start
// of the profile just saved. A tunnel that is up is stopped only once the new profile is
// stored, and the start waits for its end: were the save to fail, the running tunnel and its
// stored profile stay as they were. With no tunnel up there is nothing to keep, so the start
// doesn't wait for the disk: the system starts the profile it was just given, and a failed
// save stops that start again and ends the connect with the save's error.
void VpnManagerIkev2::doConnect(const ServerInfo &server, const QString &username,
                                const QByteArray &password, ConnectCompletion onCompletion) {
    if (!m_manager) return;
    // The server and credentials are captured by copy, since the caller's references may be gone
    // when the load completes. The completion is called only with an error; a start that succeeds
    // shows through the delegate's status changes.
    m_manager->loadFromPreferences(guarded([=, this](std::optional<SystemVpnError> error) {
        if (error) {
            onCompletion(false, vpnError(error));
            return;
        }
        SystemVpnProfile &profile = m_manager->profile();
        profile.protocolConfiguration = configureIkev2Protocol(server.ip, username, password);
        profile.localizedDescription = m_profileName;
        profile.isEnabled = true;
        profile.onDemandRules = std::vector<VpnOnDemandRule>{{VpnInterfaceType::any}};
        profile.isOnDemandEnabled = true;
        const SystemVpnStatus status = m_manager->status();
        // Connecting, reasserting and disconnecting count as up too, so in those states the start
        // waits for the save.
        const bool tunnelUp =
            status != SystemVpnStatus::disconnected && status != SystemVpnStatus::invalid;
        // Set once the start went ahead of the save: the start's own error, if any.
        auto earlyStart = std::make_shared<std::optional<std::optional<SystemVpnError>>>();
        saveManager(guarded([=, this](std::optional<SystemVpnError> error) {
            if (error) {
                // The outer optional tells whether an early start was made, the inner one whether
                // it failed. Outer set and inner empty means a start was accepted, and only that
                // one has to be undone.
                if (*earlyStart && !**earlyStart) m_manager->stopVpnTunnel();
                onCompletion(false, vpnError(error));
                return;
            }
            if (*earlyStart) {
                if (**earlyStart) {
                    onCompletion(false, VpnError(VpnConnectionError::tunnelStartFailed));
                }
                return;
            }
            // The status is read again because it may have changed during the save: a tunnel that
            // has ended meanwhile needs no stop.
            const SystemVpnStatus now = m_manager->status();
            if (now != SystemVpnStatus::disconnected && now != SystemVpnStatus::invalid) {
                m_manager->stopVpnTunnel();
            }
            // startVpnTunnel returns an error or nothing, so a true condition means the start was
            // refused.
            if (m_manager->startVpnTunnel()) {
                onCompletion(false, VpnError(VpnConnectionError::tunnelStartFailed));
            }
        }));
        // From disconnected this starts at once and keeps the result. If it was accepted and the
        // save then succeeds, the save's completion finds it and returns without a second start.
        if (!tunnelUp) *earlyStart = m_manager->startVpnTunnel();
    }));
}

void VpnManagerIkev2::disconnect(ErrorCompletion onCompletion) {
    if (!m_manager) return;
    // The tunnel and the kill switch end whatever the disk does: a profile that can't be
    // read or written must not keep the user's traffic in the tunnel, or held back, once
    // they turned the VPN off. A blocked machine has no tunnel up and still has to stop.
    const auto stop = [this] {
        if (m_manager->status() != SystemVpnStatus::disconnected ||
            m_manager->isBlockingTraffic()) {
            m_manager->stopVpnTunnel();
        }
    };
    m_manager->loadFromPreferences(guarded([this, onCompletion,
                                            stop](std::optional<SystemVpnError> error) {
        if (error) {
            stop();
            if (onCompletion) onCompletion(vpnError(error));
            return;
        }
        SystemVpnProfile &profile = m_manager->profile();
        if (!profile.protocolConfiguration) {
            // Nothing installed (or the file is gone): no on-demand to switch off. Saving a
            // profile without settings would only fail and block the first connect.
            stop();
            if (onCompletion) onCompletion(std::nullopt);
            return;
        }
        // On-demand is switched off and saved before the stop, so the stored profile no longer has
        // a rule to reconnect by when the tunnel ends.
        profile.isEnabled = true;
        profile.onDemandRules.reset();
        profile.isOnDemandEnabled = false;
        saveManager(guarded([onCompletion, stop](std::optional<SystemVpnError> error) {
            if (error) {
                std::printf("Error while disconnecting: %s\n", qPrintable(error->description()));
                std::fflush(stdout);
            }
            // Runs after a failed save as well; the caller then receives the save's error although
            // the stop was requested.
            stop();
            if (onCompletion) onCompletion(vpnError(error));
        }));
    }));
}

void VpnManagerIkev2::createProfile(ErrorCompletion onCompletion) {
    if (!m_manager) return;
    m_manager->loadFromPreferences(
        guarded([this, onCompletion](std::optional<SystemVpnError> error) {
            if (error) {
                onCompletion(vpnError(error));
                return;
            }
            QString username;
            QByteArray reference;
            // A stored token is used as it is. Otherwise an item is written first, because the
            // profile needs a persistent reference and only a stored item can supply one.
            if (const auto token = Keychain::getTokenData(m_keychainTokenService)) {
                username = token->username;
                reference = token->passwordReference;
            } else {
                Keychain::setPassword(m_keychainTokenService, placeholderCredential,
                                      placeholderCredential);
                // The result of the write isn't looked at; reading the reference back shows
                // whether the item exists.
                const auto placeholder =
                    Keychain::getPasswordReference(m_keychainTokenService, placeholderCredential);
                if (!placeholder) {
                    onCompletion(VpnError(VpnConnectionError::keychainAccessFailed));
                    return;
                }
                username = placeholderCredential;
                reference = *placeholder;
            }
            SystemVpnProfile &profile = m_manager->profile();
            // No server is chosen yet, so the host is all zeros; connect replaces the whole
            // configuration with one for the real server. On-demand is left as loaded.
            profile.protocolConfiguration =
                configureIkev2Protocol(QStringLiteral("0.0.0.0"), username, reference);
            profile.localizedDescription = m_profileName;
            profile.isEnabled = true;
            saveManager(guarded([this, onCompletion](std::optional<SystemVpnError> error) {
                std::printf("VPN profile INSTALLED completion\n");
                std::fflush(stdout);
                m_manager->loadFromPreferences([](std::optional<SystemVpnError>) {});
                if (error) {
                    // isProfileInstalled compares this name, so clearing it keeps an unsaved
                    // profile from counting as installed.
                    m_manager->profile().localizedDescription.clear();
                    onCompletion(vpnError(error));
                    return;
                }
                onCompletion(std::nullopt);
            }));
        }));
}

void VpnManagerIkev2::removeProfile() {
    if (!m_manager) return;
    m_manager->removeFromPreferences(guarded([this](std::optional<SystemVpnError>) {
        // Loads again so the profile in memory follows the removal, whether or not it reported an
        // error.
        m_manager->loadFromPreferences([](std::optional<SystemVpnError>) {});
    }));
}
