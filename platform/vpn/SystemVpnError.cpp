/*
 * Turns an error code into a fixed English sentence and appends the instance's detail after a
 * space, so connectionFailed with detail "timeout" reads "The VPN connection failed. timeout".
 */
#include "platform/vpn/SystemVpnError.h"

QString SystemVpnError::description() const {
    // Stays empty for a code outside the enum, since the switch has no default label; the result
    // then holds just the detail, if there is one.
    QString text;
    switch (code) {
        case SystemVpnErrorCode::configurationInvalid:
            text = QStringLiteral("The VPN configuration is invalid.");
            break;
        case SystemVpnErrorCode::configurationDisabled:
            text = QStringLiteral("The VPN configuration is not enabled.");
            break;
        case SystemVpnErrorCode::connectionFailed:
            text = QStringLiteral("The VPN connection failed.");
            break;
        case SystemVpnErrorCode::configurationStale:
            text = QStringLiteral("The VPN configuration was changed elsewhere.");
            break;
        case SystemVpnErrorCode::configurationReadWriteFailed:
            text = QStringLiteral("The VPN configuration could not be read or written.");
            break;
        case SystemVpnErrorCode::configurationUnknown:
            text = QStringLiteral("An unknown VPN configuration error occurred.");
            break;
    }
    return detail.isEmpty() ? text : text + QLatin1Char(' ') + detail;
}
