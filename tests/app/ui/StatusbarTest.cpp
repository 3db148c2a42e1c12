/*
 * Drives a Statusbar through two fakes, a status item and a popover, and checks which window is up
 * after clicks, lost focus and direct calls. The Statusbar owns both fakes; the tests keep raw
 * pointers to play the user's part on them and to read back what they were told. Nothing opens the
 * popover until showing is allowed and the item is enabled, so most tests begin with ready(). The
 * later tests add the settings window, which stays the same object between calls, and the detached
 * window, which takes the popover's place.
 */
#include "app/ui/controls/AdvancedModeButton.h"
#include "app/ui/statusbar/Statusbar.h"
#include "tests/app/ui/TestPopover.h"
#include "tests/app/ui/TestStatusItem.h"

#include <gtest/gtest.h>
#include <QSignalSpy>
#include <QTest>

namespace {

class StatusbarTest : public ::testing::Test {
protected:
    StatusbarTest() {
        auto ownedItem = std::make_unique<TestStatusItem>();
        auto ownedPopover = std::make_unique<TestPopover>();
        // The raw pointers are taken before the moves below empty the unique_ptrs. They stay
        // usable while the Statusbar keeps the fakes.
        item = ownedItem.get();
        popover = ownedPopover.get();
        statusbar = std::make_unique<Statusbar>(new QWidget(), std::move(ownedItem),
                                                std::move(ownedPopover));
    }
    // Opens both gates: the first lets showPopover() work, the second lets the fake item's click()
    // emit activated().
    void ready() {
        statusbar->setCanShowPopover(true);
        statusbar->setStatusButtonEnabled(true);
    }
    TestStatusItem *item = nullptr;
    TestPopover *popover = nullptr;
    std::unique_ptr<Statusbar> statusbar;
};

TEST_F(StatusbarTest, StartsDisabledWithTheNormalImageAndNoPopover) {
    EXPECT_TRUE(item->isShown());
    // The fake starts enabled, so a false here was set by the Statusbar's own constructor.
    EXPECT_FALSE(item->isEnabled());
    EXPECT_EQ(item->imageName(), "statusbar_icon_normal");
    // Two ways in are tried: the click is swallowed by the disabled item, and the direct call must
    // be refused by the Statusbar itself.
    item->click();
    statusbar->showPopover();
    EXPECT_FALSE(popover->isShown());
}

TEST_F(StatusbarTest, SettingTheStateAlsoSetsTheImage) {
    statusbar->setStatusIconState(StatusIconState::connected);
    EXPECT_EQ(statusbar->statusIconState(), StatusIconState::connected);
    EXPECT_EQ(item->imageName(), "statusbar_icon_connected");
    statusbar->setStatusIconState(StatusIconState::error);
    EXPECT_EQ(item->imageName(), "statusbar_icon_normal_error_black");
}

TEST_F(StatusbarTest, ClickTogglesThePopoverUnderTheItem) {
    ready();
    // Set before the click, because the popover is anchored to the item's geometry when it opens.
    item->setGeometry(QRect(1257, 1, 22, 22));
    item->click();
    EXPECT_TRUE(popover->isShown());
    EXPECT_FALSE(popover->isWindow());
    EXPECT_EQ(popover->anchor(), QRect(1257, 1, 22, 22));
    item->click();
    EXPECT_FALSE(popover->isShown());
}

TEST_F(StatusbarTest, ClickThatTookTheFocusFirstDoesNotReopen) {
    ready();
    item->click();
    // Pressing the tray item first takes the focus from the popover, which closes it, and then
    // arrives as a click. The fake plays this in two steps: deactivate() closes and sets
    // closedByDeactivationJustNow(), and the click that follows must not open the popover again.
    popover->deactivate();
    ASSERT_FALSE(popover->isShown());
    item->click();
    EXPECT_FALSE(popover->isShown());
}

TEST_F(StatusbarTest, KeepOpenOnceRefusesExactlyOneClose) {
    ready();
    statusbar->showPopover();
    statusbar->setKeepOpenOnce(true);
    // The first loss of focus uses up the permission and is refused; the second finds it gone and
    // closes the popover.
    popover->deactivate();
    EXPECT_TRUE(popover->isShown());
    EXPECT_FALSE(statusbar->keepOpenOnce());
    popover->deactivate();
    EXPECT_FALSE(popover->isShown());
}

TEST(StatusbarWithoutTray, PopoverOpensAsAWindowAndComesForwardAgain) {
    auto ownedPopover = std::make_unique<TestPopover>();
    TestPopover *popover = ownedPopover.get();
    // With false the item reports no tray, so there is nothing to anchor to and the popover has to
    // open as a window.
    Statusbar statusbar(new QWidget(), std::make_unique<TestStatusItem>(false),
                        std::move(ownedPopover));
    statusbar.setCanShowPopover(true);
    statusbar.showPopover();
    EXPECT_TRUE(popover->isShown());
    EXPECT_TRUE(popover->isWindow());
    statusbar.bringToFront();
    // The fake counts each opening call even when already shown: one for showPopover(), one for
    // bringToFront().
    EXPECT_EQ(popover->showCount(), 2);
}

TEST_F(StatusbarTest, SettingsWindowIsMadeOnceAndSwitchesTab) {
    statusbar->showSettings(SettingsTab::account);
    SettingsWindowController *window = statusbar->preferencesWindowController();
    ASSERT_NE(window, nullptr);
    // The tab can also be given as a plain number; 3 must select the connection tab in the window
    // that already exists.
    statusbar->showSettings(3);
    EXPECT_EQ(statusbar->preferencesWindowController(), window);
    EXPECT_EQ(window->activeTab(), SettingsTab::connection);
    // A click while the popover is shown closes both.
    ready();
    statusbar->showPopover();
    item->click();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(StatusbarTest, DetachedWindowReplacesThePopoverAndClickBringsItForward) {
    ready();
    statusbar->showPopover();
    statusbar->showDetachedWindow(ContextItemIdentifier::favorites);
    ASSERT_NE(statusbar->detachedContainer(), nullptr);
    EXPECT_TRUE(statusbar->isDetachedWindowOpen());
    EXPECT_FALSE(popover->isShown());
    EXPECT_EQ(statusbar->detachedContainer()->selectedItem(), ContextItemIdentifier::favorites);
    // While the detached window is open a click must not bring the popover back; toggling the
    // window closed does.
    item->click();
    EXPECT_FALSE(popover->isShown());
    statusbar->toggleDetachedWindow();
    EXPECT_FALSE(statusbar->isDetachedWindowOpen());
    EXPECT_TRUE(popover->isShown());
}

// The main screen's corner button knows the status item only by its interface: a click opens
// the detached window in place of the popover, and the user's request is told first.
TEST_F(StatusbarTest, CornerButtonOpensTheDetachedWindowThroughTheInterface) {
    ready();
    statusbar->showPopover();
    auto *button = new AdvancedModeButton(statusbar.get(), popover->content());
    QSignalSpy requested(button, &AdvancedModeButton::advancedModeRequested);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(requested.count(), 1);
    ASSERT_TRUE(statusbar->isDetachedWindowOpen());
    EXPECT_FALSE(popover->isShown());
}

// What the screens ask of the windows, through the interface alone.
TEST_F(StatusbarTest, ScreensReachTheWindowsThroughTheInterface) {
    StatusbarControl &control = *statusbar;
    ready();
    control.showPopover();
    EXPECT_TRUE(control.isPopoverShown());
    control.setKeepOpenOnce(true);
    // The refused close leaves the popover up, so the detached window below has a shown popover to
    // replace.
    popover->deactivate();
    EXPECT_TRUE(control.isPopoverShown());

    control.showDetached(ContextItemIdentifier::countryList);
    ASSERT_TRUE(control.isDetachedWindowOpen());
    EXPECT_FALSE(control.isPopoverShown());
    EXPECT_EQ(statusbar->detachedContainer()->selectedItem(), ContextItemIdentifier::countryList);
    control.toggleDetachedWindow();
    EXPECT_FALSE(control.isDetachedWindowOpen());
    EXPECT_TRUE(control.isPopoverShown());
}

}  // namespace
