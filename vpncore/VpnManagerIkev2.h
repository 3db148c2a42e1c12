#pragma once

#include "platform/runtime/NotificationCenter.h"
#include "platform/vpn/SystemVpnManager.h"
#include "vpncore/MarrowvaneVpnManager.h"

#include <QUuid>
#include <memory>

// The IKEv2 manager: writes one profile named after the application into the system's VPN
// (SystemVpnManager::shared()), with an on-demand connect rule, starts and stops it, and
// reports every status change to its delegate with the server of the running connection.
// The user name is the access token and the password is the token item's persistent
// reference; the system resolves it when it starts the tunnel. What the settings decide of the
// profile comes only from the TunnelPreferences last handed in.
class VpnManagerIkev2 final : public MarrowvaneVpnManager {
public:
    // The placeholder credential, as account and password of a token item written when a
    // profile is installed before any login.
    static const QString placeholderCredential;

    VpnManagerIkev2(QUuid deviceId, QString tokenService);
    ~VpnManagerIkev2() override;
    VpnManagerIkev2(const VpnManagerIkev2 &) = delete;
    VpnManagerIkev2 &operator=(const VpnManagerIkev2 &) = delete;

    VpnConnectionDelegate *delegate() const override { return m_delegate; }
    void setDelegate(VpnConnectionDelegate *delegate) override { m_delegate = delegate; }
    std::optional<ServerInfo> connectedServer() const override { return m_connectedServer; }
    bool isProfileInstalled() const override;
    bool isAutoReconnecting() const override;
    bool isBlockingTraffic() const override;
    std::optional<KillSwitchFault> killSwitchFault() const override;
    void setTunnelPreferences(const TunnelPreferences &preferences) override {
        m_tunnelPreferences = preferences;
    }
    void connect(const ServerInfo &server, const QString &username, const QByteArray &password,
                 ConnectCompletion onCompletion) override;
    void disconnect(ErrorCompletion onCompletion = nullptr) override;
    void createProfile(ErrorCompletion onCompletion) override;
    void removeProfile() override;

    const QUuid &deviceId() const { return m_deviceId; }
    SystemVpnManager *manager() const { return m_manager; }
    const std::optional<ServerInfo> &connectingToServer() const { return m_connectingToServer; }
    const QString &keychainTokenService() const { return m_keychainTokenService; }
    // The application's name (or "VPN") followed by " (IKEV2)".
    const QString &profileName() const { return m_profileName; }

    static VpnConnectionStatus convertVpnStatus(SystemVpnStatus status);

private:
    void doConnect(const ServerInfo &server, const QString &username, const QByteArray &password,
                   ConnectCompletion onCompletion);
    void saveManager(SystemVpnManager::Completion onCompletion);
    VpnIkev2Protocol configureIkev2Protocol(const QString &host, const QString &username,
                                            const QByteArray &passwordReference) const;
    void statusDidChange();
    // Runs `work` unless this manager is gone by then.
    std::function<void(std::optional<SystemVpnError>)> guarded(
        std::function<void(std::optional<SystemVpnError>)> work) const;

    QUuid m_deviceId;
    SystemVpnManager *m_manager = nullptr;
    VpnConnectionDelegate *m_delegate = nullptr;
    std::optional<ServerInfo> m_connectedServer;
    std::optional<ServerInfo> m_connectingToServer;
    QString m_keychainTokenService;
    QString m_profileName;
    TunnelPreferences m_tunnelPreferences;
    NotificationCenter::ObserverId m_observer = 0;
    NotificationCenter::ObserverId m_blockingObserver = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
