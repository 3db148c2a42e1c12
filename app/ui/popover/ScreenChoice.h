#pragma once

#include "vpncore/VpnConnectionStatus.h"

#include <QString>

// The modes in which the upgrade screen is shown.
enum class UpgradeMode { paymentRequired, subscriptionExpired, subscriptionRequired };

// The screens the popover's container shows.
enum class ContainerScreen {
    privacy,
    installVpnProfile,
    allowKeychainAccess,
    activity,
    connectionIssue,
    login,
    update,
    upgradeExpired,
    upgradeRequired,
    maximumDevices,
    main,
    killswitch,
};

// The case name, for logs and tests.
QString screenName(ContainerScreen screen);

// What the container's choice of screen depends on.
struct ContainerState {
    bool consentStepFinished = true;
    bool showVpnProfileInstallView = false;
    bool showKeychainAccessView = false;
    bool inActivity = false;
    bool hasConnectionIssue = false;
    bool isAutoReconnecting = false;
    // The kill switch really holds the traffic back (charon has its block), or held it when
    // charon stopped answering and may still.
    bool isBlockingTraffic = false;
    // The user asked to unblock and charon has not yet told that the block is out.
    bool isUnblocking = false;
    // A connect the user asked for is under way; the main screen's switch shows it.
    bool userIsConnecting = false;
    VpnConnectionStatus vpnStatus = VpnConnectionStatus::disconnected;
    bool hasUser = false;
    // The facts of the signed-in user's screen (userScreen).
    bool clientOutdated = false;
    bool lockClient = false;
    bool hasLastBillingId = false;
};

// The screen for a signed-in user: update required, upgrade, or the main connect screen.
ContainerScreen userScreen(bool clientOutdated, bool lockClient, bool hasLastBillingId);

// Whether the blocked-connection screen is due: the block is in place (or may be) while the
// system reconnects on demand without success, or the user's unblock is still under way; never
// while a tunnel is up or the user follows a connect of their own on the main screen. The
// screen says the internet is blocked, so it shows only while that is so.
bool showsBlockedConnection(const ContainerState &state);

// The container's choice: the first matching rule wins (consent, the blocked connection,
// profile, keychain, busy, connection issue, the user's screen or login). The blocked
// connection comes before every screen that would hide "Unblock connection": behind the
// block the service can't be reached, which says nothing of the network.
ContainerScreen containerScreen(const ContainerState &state);

// Whether a screen is remembered as the container's current one (the busy screen is not).
bool isRecordedAsCurrent(ContainerScreen screen);
