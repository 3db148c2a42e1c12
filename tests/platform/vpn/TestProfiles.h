#pragma once

#include "platform/vpn/SystemVpnProfile.h"

#include <QString>

// A saved IKEv2 profile as the program makes one, for tests that need a tunnel to start.
inline SystemVpnProfile ikev2TestProfile(const QString &server = QStringLiteral("10.77.0.1"),
                                         bool onDemand = false) {
    SystemVpnProfile p;
    p.localizedDescription = QStringLiteral("Quorlin (IKEV2)");
    p.isEnabled = true;
    VpnIkev2Protocol ikev2;
    ikev2.serverAddress = server;
    ikev2.username = QStringLiteral("token");
    ikev2.passwordReference = "ref";
    ikev2.useExtendedAuthentication = true;
    p.protocolConfiguration = ikev2;
    p.isOnDemandEnabled = onDemand;
    return p;
}
