/*
 * Chooses the popover's screen purely from the values passed in, without touching widgets or
 * models. containerScreen goes through its rules from top to bottom, asks showsBlockedConnection
 * about the kill switch and userScreen about a signed-in user, and ends at login when there is
 * none. The other two functions answer questions about a screen that has already been chosen.
 */
#include "app/ui/popover/ScreenChoice.h"

QString screenName(ContainerScreen screen) {
    // Has no default, so that compilers can warn when a new screen lacks its name. A value outside
    // the enumeration falls through to the null string below.
    switch (screen) {
        case ContainerScreen::privacy:
            return QStringLiteral("privacy");
        case ContainerScreen::installVpnProfile:
            return QStringLiteral("installVpnProfile");
        case ContainerScreen::allowKeychainAccess:
            return QStringLiteral("allowKeychainAccess");
        case ContainerScreen::activity:
            return QStringLiteral("activity");
        case ContainerScreen::connectionIssue:
            return QStringLiteral("connectionIssue");
        case ContainerScreen::login:
            return QStringLiteral("login");
        case ContainerScreen::update:
            return QStringLiteral("update");
        case ContainerScreen::upgradeExpired:
            return QStringLiteral("upgradeExpired");
        case ContainerScreen::upgradeRequired:
            return QStringLiteral("upgradeRequired");
        case ContainerScreen::maximumDevices:
            return QStringLiteral("maximumDevices");
        case ContainerScreen::main:
            return QStringLiteral("main");
        case ContainerScreen::killswitch:
            return QStringLiteral("killswitch");
    }
    return {};
}

ContainerScreen userScreen(bool clientOutdated, bool lockClient, bool hasLastBillingId) {
    // An outdated client outranks a locked one: with both flags set the result is update, whatever
    // the billing fact says.
    if (clientOutdated) {
        return ContainerScreen::update;
    }
    if (lockClient) {
        return hasLastBillingId ? ContainerScreen::upgradeExpired
                                : ContainerScreen::upgradeRequired;
    }
    return ContainerScreen::main;
}

bool showsBlockedConnection(const ContainerState &state) {
    // Checked first, so it also overrules an unblock that is still under way.
    if (state.userIsConnecting || state.vpnStatus == VpnConnectionStatus::connected) {
        return false;
    }
    // Reconnecting without a block, or a block without reconnecting, is not enough; isUnblocking
    // suffices by itself.
    return (state.isAutoReconnecting && state.isBlockingTraffic) || state.isUnblocking;
}

ContainerScreen containerScreen(const ContainerState &state) {
    if (!state.consentStepFinished) {
        return ContainerScreen::privacy;
    }
    if (showsBlockedConnection(state)) {
        return ContainerScreen::killswitch;
    }
    if (state.showVpnProfileInstallView) {
        return ContainerScreen::installVpnProfile;
    }
    if (state.showKeychainAccessView) {
        return ContainerScreen::allowKeychainAccess;
    }
    if (state.inActivity) {
        return ContainerScreen::activity;
    }
    if (state.hasConnectionIssue) {
        return ContainerScreen::connectionIssue;
    }
    // These rules don't yield maximumDevices, so that screen has to be brought up by other means.
    return state.hasUser
               ? userScreen(state.clientOutdated, state.lockClient, state.hasLastBillingId)
               : ContainerScreen::login;
}

bool isRecordedAsCurrent(ContainerScreen screen) {
    return screen != ContainerScreen::activity;
}
