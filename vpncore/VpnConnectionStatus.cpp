/*
 * Turns a tunnel status into its name as text.
 */
#include "vpncore/VpnConnectionStatus.h"

QString stringValue(VpnConnectionStatus status) {
    switch (status) {
        case VpnConnectionStatus::invalid:
            return QStringLiteral("invalid");
        case VpnConnectionStatus::disconnected:
            return QStringLiteral("disconnected");
        case VpnConnectionStatus::disconnecting:
            return QStringLiteral("disconnecting");
        case VpnConnectionStatus::connected:
            return QStringLiteral("connected");
        case VpnConnectionStatus::connecting:
            return QStringLiteral("connecting");
        case VpnConnectionStatus::reasserting:
            return QStringLiteral("reasserting");
    }
    // Reached only by a value outside the enum, such as 6 cast to it. The switch has no default,
    // so compilers can warn about a case left out.
    return QStringLiteral("invalid");
}
