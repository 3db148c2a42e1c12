/*
 * Checks the rules that turn plain state into what the popover and tray show: which screen, which
 * texts and switch state, which icon, and where a window goes. Each function gets its whole input
 * as arguments and is judged by its return value, so no window, service or tunnel is started. The
 * screen and look rules are tables with one row per situation, while the time and frame rules use
 * worked numbers. Rows and calls don't depend on one another, so they can be added or reordered
 * freely.
 */
#include "app/ui/popover/MainScreenLook.h"
#include "app/ui/popover/ScreenChoice.h"
#include "app/ui/statusbar/PopoverWindow.h"
#include "app/ui/statusbar/Statusbar.h"

#include <gtest/gtest.h>

namespace {

using S = VpnConnectionStatus;

// Many rows set two conditions at once, and the expected screen shows which one wins. Together
// they pin an order: consent, then the kill switch, then keychain, activity and connection issue,
// then login for a missing user. With a user, an outdated client comes before a locked one, and
// main is what remains.
TEST(ScreenChoice, FirstMatchingRuleWins) {
    struct Case {
        const char *what;
        ContainerState state;
        ContainerScreen expected;
    };
    // A row names only the fields that matter and the rest keep the defaults of ContainerState.
    // The empty row expects login, so by default consent counts as finished and there is no user.
    // Designated initialisers must follow the declaration order of the struct's fields. The kill
    // switch needs reconnecting and blocking together, or an unblock under way. Reconnecting with
    // the block but with the tunnel connected gives main, as does the same state with
    // userIsConnecting set.
    const Case cases[] = {
        {"consent beats a pending profile",
         {.consentStepFinished = false, .showVpnProfileInstallView = true},
         ContainerScreen::privacy},
        {"profile",
         {.showVpnProfileInstallView = true, .showKeychainAccessView = true},
         ContainerScreen::installVpnProfile},
        {"keychain",
         {.showKeychainAccessView = true, .inActivity = true},
         ContainerScreen::allowKeychainAccess},
        {"busy beats a connection issue",
         {.inActivity = true, .hasConnectionIssue = true},
         ContainerScreen::activity},
        {"connection issue",
         {.hasConnectionIssue = true, .hasUser = true},
         ContainerScreen::connectionIssue},
        {"no user", {}, ContainerScreen::login},
        {"user", {.hasUser = true}, ContainerScreen::main},
        {"connecting leaves the main screen",
         {.vpnStatus = S::connecting, .hasUser = true},
         ContainerScreen::main},
        {"reconnecting on demand and connected",
         {.isAutoReconnecting = true, .vpnStatus = S::connected, .hasUser = true},
         ContainerScreen::main},
        {"reconnecting on demand, blocked, connecting, no user",
         {.isAutoReconnecting = true, .isBlockingTraffic = true, .vpnStatus = S::connecting},
         ContainerScreen::killswitch},
        {"reconnecting on demand, blocked, disconnected",
         {.isAutoReconnecting = true, .isBlockingTraffic = true, .hasUser = true},
         ContainerScreen::killswitch},
        {"reconnecting on demand without the block in charon (charon gone, say)",
         {.isAutoReconnecting = true, .vpnStatus = S::invalid, .hasUser = true},
         ContainerScreen::main},
        {"the user's own connect shows on the main screen's switch",
         {.isAutoReconnecting = true,
          .isBlockingTraffic = true,
          .userIsConnecting = true,
          .vpnStatus = S::connecting,
          .hasUser = true},
         ContainerScreen::main},
        {"blocked beneath a tunnel that is up",
         {.isAutoReconnecting = true,
          .isBlockingTraffic = true,
          .vpnStatus = S::connected,
          .hasUser = true},
         ContainerScreen::main},
        // Behind the block the service can't be reached: neither "No network!" nor the busy
        // screen may hide "Unblock connection".
        {"blocked beats a failed service call",
         {.hasConnectionIssue = true,
          .isAutoReconnecting = true,
          .isBlockingTraffic = true,
          .hasUser = true},
         ContainerScreen::killswitch},
        {"blocked beats the busy screen",
         {.inActivity = true, .isAutoReconnecting = true, .isBlockingTraffic = true},
         ContainerScreen::killswitch},
        {"blocked beats the keyring wait",
         {.showKeychainAccessView = true, .isAutoReconnecting = true, .isBlockingTraffic = true},
         ContainerScreen::killswitch},
        {"consent beats blocked",
         {.consentStepFinished = false, .isAutoReconnecting = true, .isBlockingTraffic = true},
         ContainerScreen::privacy},
        {"an unblock under way: on demand is off, the block not yet out",
         {.isBlockingTraffic = true, .isUnblocking = true, .hasUser = true},
         ContainerScreen::killswitch},
        {"an unblock under way while charon doesn't answer",
         {.isUnblocking = true, .vpnStatus = S::invalid, .hasUser = true},
         ContainerScreen::killswitch},
        {"the block out: the user's screen",
         {.vpnStatus = S::disconnected, .hasUser = true},
         ContainerScreen::main},
        {"locked with a billing id",
         {.hasUser = true, .lockClient = true, .hasLastBillingId = true},
         ContainerScreen::upgradeExpired},
        {"locked without a billing id",
         {.hasUser = true, .lockClient = true},
         ContainerScreen::upgradeRequired},
        {"an outdated client beats the upgrade",
         {.hasUser = true, .clientOutdated = true, .lockClient = true, .hasLastBillingId = true},
         ContainerScreen::update},
    };
    for (const Case &c : cases) {
        // Comparing names makes a failure print readable screens, and the row's label tells which
        // rule broke. The check isn't fatal, so the remaining rows still run.
        EXPECT_EQ(screenName(containerScreen(c.state)), screenName(c.expected)) << c.what;
    }
    // The activity screen is passing, so it isn't recorded as the current one, while the main
    // screen is.
    EXPECT_FALSE(isRecordedAsCurrent(ContainerScreen::activity));
    EXPECT_TRUE(isRecordedAsCurrent(ContainerScreen::main));
}

// The connected box and the chooser are never visible together, and while the tunnel is connecting
// or reasserting neither is. Disconnecting already looks like disconnected: switch off, chooser
// back. Only the connected state uses the taller background, 67 instead of 40.
TEST(MainScreenLook, TextsAndSwitchPerTunnelStatus) {
    struct Case {
        VpnConnectionStatus status;
        ConnectionButtonState button;
        const char *text;
        bool connectedBox;
        bool chooser;
        double height;
    };
    const Case cases[] = {
        {S::invalid, ConnectionButtonState::off, "VPN not connected!", false, true, 40},
        {S::disconnected, ConnectionButtonState::off, "VPN not connected!", false, true, 40},
        {S::disconnecting, ConnectionButtonState::off, "VPN not connected!", false, true, 40},
        {S::connected, ConnectionButtonState::on, "VPN connected!", true, false, 67},
        {S::connecting, ConnectionButtonState::transitioning, "Connecting...", false, false, 40},
        {S::reasserting, ConnectionButtonState::transitioning, "Connecting...", false, false, 40},
    };
    for (const Case &c : cases) {
        const MainScreenLook look = mainScreenLook(c.status);
        // Names the status in each failure of this pass, as the five checks below don't say which
        // row they belong to.
        SCOPED_TRACE(stringValue(c.status).toStdString());
        EXPECT_EQ(look.button, c.button);
        EXPECT_EQ(look.statusText, QString::fromLatin1(c.text));
        EXPECT_EQ(look.locationContainerVisible, c.connectedBox);
        EXPECT_EQ(look.locationSelectionVisible, c.chooser);
        EXPECT_EQ(look.locationBackgroundHeight, c.height);
    }
}

// Hours are padded to two digits but may grow beyond them: 360123 seconds are 100 hours, 2 minutes
// and 3 seconds. A negative span, such as a connected date slightly ahead of the clock, gives zero
// rather than a minus sign.
TEST(MainScreenLook, ConnectedTimeIsNotCappedAt99Hours) {
    EXPECT_EQ(protectedTimeText(0), "00:00:00");
    EXPECT_EQ(protectedTimeText(59), "00:00:59");
    EXPECT_EQ(protectedTimeText(3600 + 61), "01:01:01");
    EXPECT_EQ(protectedTimeText(100 * 3600 + 2 * 60 + 3), "100:02:03");
    EXPECT_EQ(protectedTimeText(-5), "00:00:00");
}

// The names are spelled out because they don't all follow the state's name: error maps to the
// normal icon's black error variant.
TEST(StatusIcon, ImagePerState) {
    EXPECT_EQ(statusIconImageName(StatusIconState::normal), "statusbar_icon_normal");
    EXPECT_EQ(statusIconImageName(StatusIconState::connected), "statusbar_icon_connected");
    EXPECT_EQ(statusIconImageName(StatusIconState::connectedError),
              "statusbar_icon_connected_error");
    EXPECT_EQ(statusIconImageName(StatusIconState::error), "statusbar_icon_normal_error_black");
}

// A saved frame is used whole only if it lies inside the screen: 100 + 1200 = 1300 fits in 1440
// and 50 + 700 = 750 in 900. From 900 the same width would reach 2100, so only the size is kept.
// Where the size itself is too large, 1600 by 1000, neither saved value is used. The default is
// 965 wide, and half of that is cut to 482, which gives a left edge of 238.
TEST(DetachedFrame, SavedFrameOnlyWhereItFits) {
    const QRect screen(0, 0, 1440, 900);
    // Fits as saved.
    EXPECT_EQ(expandedDetachedFrame(screen, {400, 300}, QPointF(100, 50), QSizeF(1200, 700)),
              QRect(100, 50, 1200, 700));
    // Saved origin too far: the saved size centred.
    EXPECT_EQ(expandedDetachedFrame(screen, {400, 300}, QPointF(900, 600), QSizeF(1200, 700)),
              QRect(720 - 600, 450 - 350, 1200, 700));
    // Larger than the screen: the default, centred with its own size whatever the window's
    // size before it grows.
    EXPECT_EQ(expandedDetachedFrame(screen, {400, 300}, QPointF(0, 0), QSizeF(1600, 1000)),
              QRect(720 - 482, 450 - 270, 965, 540));
    // Nothing saved leads to the same default, and the different window size passed here must not
    // change it.
    EXPECT_EQ(expandedDetachedFrame(screen, {320, 240}, std::nullopt, std::nullopt),
              QRect(720 - 482, 450 - 270, 965, 540));
}

// The popover keeps a gap of 4 from the icon or pointer. Under the panel icon its top is 1 + 22 +
// 4 = 27. Centred on x = 1268 it would start at 1108 and end at 1428, past the right edge at 1280,
// so it is moved left to 960.
TEST(PopoverPlacement, UnderAboveOrAtThePointerInsideTheScreen) {
    const QRect available(0, 24, 1280, 776);
    const QSize popover(320, 460);
    // Icon in a top panel: under it, centred, but kept inside the right edge.
    EXPECT_EQ(popoverFrame(popover, QRect(1257, 1, 22, 22), {}, available),
              QRect(1280 - 320, 27, 320, 460));
    // Icon in a bottom panel: above it.
    const QRect bottom = popoverFrame(popover, QRect(600, 780, 22, 22), {}, QRect(0, 0, 1280, 776));
    // QRect::bottom() is the last row inside, one less than top plus height: the popover covers
    // rows 316 to 775, leaving 4 free above the icon at 780.
    EXPECT_EQ(bottom.bottom(), 780 - 4 - 1);
    // The icon's middle is 600 + 11 = 611, so the popover spans 451 to 770, whose centre QRect
    // rounds down to 610.
    EXPECT_EQ(bottom.center().x(), 611 - 1);
    // Unknown place: at the pointer.
    const QRect atPointer = popoverFrame(popover, QRect(), QPoint(200, 30), available);
    // An empty icon rectangle selects the pointer: the top is 30 + 4, and the left edge is 200
    // less half the width of 320.
    EXPECT_EQ(atPointer.top(), 34);
    EXPECT_EQ(atPointer.left(), 40);
}

}  // namespace
