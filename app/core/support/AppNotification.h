#pragma once

#include <QString>

// The application's own notifications on the default notification center.
enum class AppNotification {
    isLoggingInChanged,        // "IsLoggingInChanged": declared, never posted
    didLogin,                  // "DidLogin": declared, never posted
    vpnStatusDidChange,        // object: the connection manager
    locationChanged,           // declared; the location store signals a new selection
    locationModified,          // object: the UILocation whose favourite state was changed
    inActivityChanged,         // object: the application's delegate
    vpnDidFinishInitializing,  // the tunnel facade has finished initialising
    // "MV.VPNStatusChanged": at every tunnel status change, object the new status
    mvVpnStatusChanged,
};

inline QString rawValue(AppNotification notification) {
    switch (notification) {
        case AppNotification::isLoggingInChanged:
            return QStringLiteral("IsLoggingInChanged");
        case AppNotification::didLogin:
            return QStringLiteral("DidLogin");
        case AppNotification::vpnStatusDidChange:
            return QStringLiteral("VpnStatusDidChange");
        case AppNotification::locationChanged:
            return QStringLiteral("LocationChanged");
        case AppNotification::locationModified:
            return QStringLiteral("LocationModified");
        case AppNotification::inActivityChanged:
            return QStringLiteral("inActivityChanged");
        case AppNotification::vpnDidFinishInitializing:
            return QStringLiteral("vpnDidFinishInitializing");
        case AppNotification::mvVpnStatusChanged:
            return QStringLiteral("MV.VPNStatusChanged");
    }
    return {};
}
