#pragma once

#include "platform/vpn/SystemVpnManager.h"
#include "vpncore/ServerInfo.h"
#include "vpncore/TunnelPreferences.h"
#include "vpncore/VpnConnectionDelegate.h"
#include "vpncore/VpnError.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// A tunnel manager behind the facade. Completions run on the main thread.
class MarrowvaneVpnManager {
public:
    // Reports failures only: always false and an error. Success shows as the status
    // `connected` through the delegate.
    using ConnectCompletion = std::function<void(bool success, std::optional<VpnError> error)>;
    using ErrorCompletion = std::function<void(std::optional<VpnError> error)>;

    virtual ~MarrowvaneVpnManager() = default;

    // Not owned; see VpnConnectionDelegate.
    virtual VpnConnectionDelegate *delegate() const = 0;
    virtual void setDelegate(VpnConnectionDelegate *delegate) = 0;
    virtual std::optional<ServerInfo> connectedServer() const = 0;
    virtual bool isProfileInstalled() const = 0;
    // Whether the system brings the tunnel up again by itself (on-demand on).
    virtual bool isAutoReconnecting() const = 0;
    // Whether the system holds the machine's traffic back while the tunnel is down (the kill
    // switch): true only while the block is really in place.
    virtual bool isBlockingTraffic() const { return false; }
    // What keeps the kill switch from holding the traffic, or another user's block that holds
    // it; a change comes with the delegate's didChangeBlocking.
    virtual std::optional<KillSwitchFault> killSwitchFault() const { return std::nullopt; }
    // Taken into the profile at the next connect or profile creation; a tunnel that is up
    // keeps what it was started with.
    virtual void setTunnelPreferences(const TunnelPreferences &preferences) = 0;
    // `password` is the keychain persistent reference of the password, not the password.
    virtual void connect(const ServerInfo &server, const QString &username,
                         const QByteArray &password, ConnectCompletion onCompletion) = 0;
    // The completion runs once the stop was handed to the system (none), or with the error
    // of loading or saving the configuration.
    virtual void disconnect(ErrorCompletion onCompletion = nullptr) = 0;
    // Stores the profile without starting it; the completion gets the failed step's error.
    virtual void createProfile(ErrorCompletion onCompletion) = 0;
    virtual void removeProfile() = 0;
};
