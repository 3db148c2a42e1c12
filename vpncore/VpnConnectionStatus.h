#pragma once

#include <QString>

// The tunnel's status as the application sees it.
enum class VpnConnectionStatus {
    invalid,
    disconnected,
    disconnecting,
    connected,
    connecting,
    reasserting
};

// The case name: "invalid", "disconnected", "disconnecting", "connected", "connecting",
// "reasserting".
QString stringValue(VpnConnectionStatus status);
