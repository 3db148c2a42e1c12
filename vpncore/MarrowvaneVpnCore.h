#pragma once

#include "vpncore/MarrowvaneVpnManager.h"

#include <QString>
#include <memory>

// The tunnel framework's facade: the application creates one, for IKEv2 and the keychain
// service of its token item, becomes its delegate and drives the tunnel only through it.
// Every operation goes to the manager chosen at creation; without one, connect fails at
// once and the rest does nothing.
class MarrowvaneVpnCore final {
public:
    enum class VpnProtocol { ikev2, openVpn };

    MarrowvaneVpnCore() = delete;
    MarrowvaneVpnCore(VpnProtocol withProtocol, QString keychainTokenService);
    MarrowvaneVpnCore(const MarrowvaneVpnCore &) = delete;
    MarrowvaneVpnCore &operator=(const MarrowvaneVpnCore &) = delete;

    const std::shared_ptr<MarrowvaneVpnManager> &manager() const { return m_manager; }
    // The new manager gets the preferences handed to the facade so far.
    void setManager(std::shared_ptr<MarrowvaneVpnManager> manager);
    VpnConnectionDelegate *delegate() const;
    void setDelegate(VpnConnectionDelegate *delegate);
    std::optional<ServerInfo> connectedServer() const;
    const QString &keychainTokenService() const { return m_keychainTokenService; }
    void setKeychainTokenService(QString service) { m_keychainTokenService = std::move(service); }

    // What the settings decide of the tunnel; see TunnelPreferences.
    void setTunnelPreferences(const TunnelPreferences &preferences);

    void connect(const ServerInfo &server, const QString &username, const QByteArray &password,
                 MarrowvaneVpnManager::ConnectCompletion onCompletion);
    void disconnect(MarrowvaneVpnManager::ErrorCompletion onCompletion = nullptr);
    // Prints "vpn profile installed: true" (or false) each time it is read with a manager.
    bool isProfileInstalled() const;
    void createProfile(MarrowvaneVpnManager::ErrorCompletion onCompletion);
    void removeProfile();
    bool isAutoReconnecting() const;
    bool isBlockingTraffic() const;
    std::optional<KillSwitchFault> killSwitchFault() const;

private:
    std::shared_ptr<MarrowvaneVpnManager> m_manager;
    QString m_keychainTokenService;
    TunnelPreferences m_tunnelPreferences;
};
