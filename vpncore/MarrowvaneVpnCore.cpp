/*
 * Passes the application's tunnel calls on to one shared manager, which the constructor makes for
 * IKEv2 and setManager can replace. Results come back through a call's completion or through the
 * delegate. The tunnel preferences are kept here as well, so that a later manager gets them, but
 * the delegate is held by the manager alone and has to be set again after a replacement.
 */
#include "vpncore/MarrowvaneVpnCore.h"

#include "vpncore/VpnManagerIkev2.h"

#include <QUuid>
#include <cstdio>

MarrowvaneVpnCore::MarrowvaneVpnCore(VpnProtocol withProtocol, QString keychainTokenService) {
    switch (withProtocol) {
        case VpnProtocol::openVpn:
            std::printf("TODO\n");
            std::fflush(stdout);
            break;
        case VpnProtocol::ikev2:
            // A new identifier every launch: it becomes the profile's local identifier.
            m_manager =
                std::make_shared<VpnManagerIkev2>(QUuid::createUuid(), keychainTokenService);
            break;
    }
    // The move waits until after the switch, because the IKEv2 manager is built from the same
    // string and would otherwise get a moved-from one.
    m_keychainTokenService = std::move(keychainTokenService);
}

// Null is accepted and leaves the facade without a manager.
void MarrowvaneVpnCore::setManager(std::shared_ptr<MarrowvaneVpnManager> manager) {
    m_manager = std::move(manager);
    if (m_manager) m_manager->setTunnelPreferences(m_tunnelPreferences);
}

void MarrowvaneVpnCore::setTunnelPreferences(const TunnelPreferences &preferences) {
    m_tunnelPreferences = preferences;
    if (m_manager) m_manager->setTunnelPreferences(preferences);
}

VpnConnectionDelegate *MarrowvaneVpnCore::delegate() const {
    return m_manager ? m_manager->delegate() : nullptr;
}

void MarrowvaneVpnCore::setDelegate(VpnConnectionDelegate *delegate) {
    if (m_manager) m_manager->setDelegate(delegate);
}

std::optional<ServerInfo> MarrowvaneVpnCore::connectedServer() const {
    return m_manager ? m_manager->connectedServer() : std::nullopt;
}

void MarrowvaneVpnCore::connect(const ServerInfo &server, const QString &username,
                                const QByteArray &password,
                                MarrowvaneVpnManager::ConnectCompletion onCompletion) {
    if (!m_manager) {
        // This runs before connect returns, so the caller must be ready for its completion at that
        // point.
        if (onCompletion) onCompletion(false, VpnError(VpnConnectionError::vpnManagerUnavailable));
        return;
    }
    m_manager->connect(server, username, password, std::move(onCompletion));
}

void MarrowvaneVpnCore::disconnect(MarrowvaneVpnManager::ErrorCompletion onCompletion) {
    // Without a manager the completion is dropped unrun; only connect reports that state.
    if (m_manager) m_manager->disconnect(std::move(onCompletion));
}

bool MarrowvaneVpnCore::isProfileInstalled() const {
    if (!m_manager) return false;
    const bool installed = m_manager->isProfileInstalled();
    std::printf("vpn profile installed: %s\n", installed ? "true" : "false");
    // The flush brings the line out at once even when stdout is a pipe and therefore fully
    // buffered.
    std::fflush(stdout);
    return installed;
}

void MarrowvaneVpnCore::createProfile(MarrowvaneVpnManager::ErrorCompletion onCompletion) {
    if (m_manager) m_manager->createProfile(std::move(onCompletion));
}

void MarrowvaneVpnCore::removeProfile() {
    if (m_manager) m_manager->removeProfile();
}

bool MarrowvaneVpnCore::isAutoReconnecting() const {
    return m_manager && m_manager->isAutoReconnecting();
}

bool MarrowvaneVpnCore::isBlockingTraffic() const {
    return m_manager && m_manager->isBlockingTraffic();
}

std::optional<KillSwitchFault> MarrowvaneVpnCore::killSwitchFault() const {
    // None can mean that there is no fault or that there is no manager.
    return m_manager ? m_manager->killSwitchFault() : std::nullopt;
}
