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
    // The kill switch really holds the traffic back (charon has its block).
    bool isBlockingTraffic = false;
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

// The container's choice: the first matching rule wins (consent, profile, keychain, busy,
// connection issue, the user's screen or login, and the blocked connection while the system
// reconnects on demand without success and the block is in place: the screen says the
// internet is blocked, so it shows only while that is so).
ContainerScreen containerScreen(const ContainerState &state);

// Whether a screen is remembered as the container's current one (the busy screen is not).
bool isRecordedAsCurrent(ContainerScreen screen);
