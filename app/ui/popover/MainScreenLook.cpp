/*
 * Turns the tunnel's state into the texts and layout values of the main screen, keeping no state
 * of its own. mainScreenLook() first reduces the status to a switch state and derives everything
 * else from that, so text, visibility and height always agree. The remaining functions format the
 * connected time and join the kill switch warning with the last error.
 */
#include "app/ui/popover/MainScreenLook.h"

#include "app/core/support/LocalizedString.h"

QString protectionStatusText(ProtectionStatus status) {
    switch (status) {
        case ProtectionStatus::protectedStatus:
            return localizedString("ProtectionStatusProtected", "VPN connected!");
        case ProtectionStatus::notProtected:
            return localizedString("ProtectionStatusNotProtected", "VPN not connected!");
        case ProtectionStatus::connecting:
            return localizedString("ProtectionStatusConnecting", "Connecting...");
    }
    // Reached only by a value outside the enumerators; with no default above, compilers can warn
    // when a new one is left out.
    return {};
}

ConnectionButtonState connectionButtonState(VpnConnectionStatus status) {
    switch (status) {
        case VpnConnectionStatus::connected:
            return ConnectionButtonState::on;
        case VpnConnectionStatus::connecting:
        case VpnConnectionStatus::reasserting:
            return ConnectionButtonState::transitioning;
        default:
            return ConnectionButtonState::off;
    }
}

ProtectionStatus protectionStatus(ConnectionButtonState state) {
    switch (state) {
        case ConnectionButtonState::on:
            return ProtectionStatus::protectedStatus;
        case ConnectionButtonState::transitioning:
            return ProtectionStatus::connecting;
        case ConnectionButtonState::off:
            return ProtectionStatus::notProtected;
    }
    return ProtectionStatus::notProtected;
}

MainScreenLook mainScreenLook(VpnConnectionStatus status) {
    MainScreenLook look;
    look.button = connectionButtonState(status);
    look.statusText = protectionStatusText(protectionStatus(look.button));
    look.locationContainerVisible = look.button == ConnectionButtonState::on;
    look.locationSelectionVisible = look.button == ConnectionButtonState::off;
    look.locationBackgroundHeight = look.button == ConnectionButtonState::on ? 67.0 : 40.0;
    return look;
}

QString protectedTimeText(qint64 seconds) {
    // A start time later than now, as after the clock is set back, gives negative seconds and
    // shows as 00:00:00.
    const qint64 total = qMax<qint64>(0, seconds);
    const qint64 hours = total / 3600;
    // Whole minutes less those already counted as hours: 3725 seconds give 62 - 60 = 2, shown as
    // 01:02:05.
    const qint64 minutes = total / 60 - hours * 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

std::optional<QString> protectionDetailText(const std::optional<QString> &lastError,
                                            bool killSwitchRefused) {
    // No error stays nullopt rather than an empty string, which lets the screen hide the line.
    if (!killSwitchRefused) return lastError;
    const QString refused = localizedString(
        "MainViewControllerKillSwitchRefused",
        "The kill switch is not active: the VPN service (strongSwan charon) refused it, so your "
        "internet would not be blocked if the connection dropped. We keep asking for it.");
    // The newline is added only when an error follows the warning.
    return lastError ? refused + QLatin1Char('\n') + *lastError : refused;
}
