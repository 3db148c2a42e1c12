/*
 * Fills in the manager interface with fixed answers and empty bodies; the delegate pointer is its
 * only state, and nothing here calls through it.
 */
#pragma once

#include "vpncore/MarrowvaneVpnManager.h"

// A placeholder for an OpenVPN manager: it does nothing and never calls back. Nothing
// creates it.
class VpnManagerOpenVPN final : public MarrowvaneVpnManager {
public:
    VpnConnectionDelegate *delegate() const override { return m_delegate; }
    void setDelegate(VpnConnectionDelegate *delegate) override { m_delegate = delegate; }
    std::optional<ServerInfo> connectedServer() const override { return std::nullopt; }
    // Blocking and kill switch queries have no override here, so the base class decides them.
    bool isProfileInstalled() const override { return false; }
    bool isAutoReconnecting() const override { return false; }
    void setTunnelPreferences(const TunnelPreferences &) override {}
    // The completion is dropped uncalled, so no caller may wait for it.
    void connect(const ServerInfo &, const QString &, const QByteArray &,
                 ConnectCompletion) override {}
    void disconnect(ErrorCompletion) override {}
    void createProfile(ErrorCompletion) override {}
    void removeProfile() override {}

private:
    VpnConnectionDelegate *m_delegate = nullptr;
};
