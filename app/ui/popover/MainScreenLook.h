#pragma once

#include "app/ui/controls/ConnectionSwitch.h"
#include "vpncore/VpnConnectionStatus.h"

#include <QString>
#include <QtGlobal>
#include <optional>

// The status line of the main screen.
enum class ProtectionStatus { protectedStatus, notProtected, connecting };

// Its text from the string table.
QString protectionStatusText(ProtectionStatus status);

// The switch's state for a tunnel status: connected is on, connecting and reasserting are
// transitioning, anything else is off.
ConnectionButtonState connectionButtonState(VpnConnectionStatus status);
// The status line for the switch's state.
ProtectionStatus protectionStatus(ConnectionButtonState state);

// What the main screen shows for a tunnel status.
struct MainScreenLook {
    ConnectionButtonState button = ConnectionButtonState::off;
    QString statusText;
    // The connected-location box (connected) or the location chooser (otherwise); during a
    // transition neither.
    bool locationContainerVisible = false;
    bool locationSelectionVisible = false;
    double locationBackgroundHeight = 40.0;
};
MainScreenLook mainScreenLook(VpnConnectionStatus status);

// What the line under the status says: that the kill switch is not active while charon
// refuses it, since it tells what the user is not protected against, then the last connection
// error; nothing without either.
std::optional<QString> protectionDetailText(const std::optional<QString> &lastError,
                                            bool killSwitchRefused);

// The connected time as hours, minutes and seconds ("100:02:03"); hours are not capped.
QString protectedTimeText(qint64 seconds);
