// The main screen's favourite toggle of the connected location, against a settings store in
// a private home.

#include "app/core/settings/Settings.h"
#include "app/core/support/AppNotification.h"
#include "app/models/PreferencesModel.h"
#include "app/ui/controls/AdvancedModeButton.h"
#include "app/ui/popover/MainContainerViewController.h"
#include "app/ui/popover/MainViewController.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/runtime/NotificationCenter.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace {

// Member order carries the set-up: the home exists before the defaults file opened inside it, the
// defaults before the settings, and the preferences before the screen that receives their address.
// Destruction runs in reverse, so the screen goes first.
class MainScreenFavorite : public ::testing::Test {
protected:
    MainScreenFavorite()
        : defaults(home.configDir() + "/Quorlin/settings.plist"), settings(defaults) {
        // The shared instance becomes this test's store only here, after every member, the screen
        // included, has been built.
        Settings::setShared(&settings);
        modified = NotificationCenter::defaultCenter().addObserver(
            rawValue(AppNotification::locationModified),
            [this](const Notification &) { ++modifiedCount; });
    }
    // The observer's lambda captures this fixture and the shared pointer refers to a member, so
    // both are withdrawn before the members are destroyed.
    ~MainScreenFavorite() override {
        NotificationCenter::defaultCenter().removeObserver(modified);
        Settings::setShared(nullptr);
    }

    TestHome home;
    UserDefaults defaults;
    Settings settings;
    NotificationCenter::ObserverId modified = 0;
    // Counts locationModified posts, so a test can tell one notification per change from none or
    // several.
    int modifiedCount = 0;
    PreferencesModel preferences{settings};
    MainViewController screen{ScreenModels{.preferences = &preferences}};
};

TEST_F(MainScreenFavorite, TheButtonAddsAndRemovesTheConnectedLocation) {
    const UILocation frankfurt{.kind = LocationType::server,
                               .name = "Frankfurt #3",
                               .ip = "192.0.2.10",
                               .countryCode = "DE",
                               .city = "Frankfurt",
                               .category = LocationCategory::general};
    // No tunnel is involved: the stored connected location alone decides what the button acts on.
    settings.setConnectedLocation(frankfurt);
    QToolButton *button = screen.currentLocationFavoriteButton();
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->accessibleName().isEmpty());

    button->click();
    ASSERT_TRUE(button->isChecked());
    // Fatal on purpose, since front() on an empty list would be undefined.
    ASSERT_EQ(settings.favorites().size(), 1u);
    EXPECT_EQ(settings.favorites().front(), frankfurt);
    EXPECT_EQ(modifiedCount, 1);

    button->click();
    EXPECT_TRUE(settings.favorites().empty());
    EXPECT_EQ(modifiedCount, 2);
}

// With no connected location a click must neither store an empty favourite nor announce a change.
TEST_F(MainScreenFavorite, WithoutAConnectedLocationNothingIsStored) {
    settings.setConnectedLocation(std::nullopt);
    screen.currentLocationFavoriteButton()->click();
    EXPECT_TRUE(settings.favorites().empty());
    EXPECT_EQ(modifiedCount, 0);
}

// The popover's header over the main screen: the gear and the detached-window button below it
// stand in one column, and the status title keeps clear of that button, centred.
TEST_F(MainScreenFavorite, TheHeaderButtonsShareAColumnClearOfTheTitle) {
    MainContainerViewController container(ScreenModels{});
    auto *shown = new MainViewController({});
    container.showViewController(shown, true);
    container.show();
    // Runs the event loop briefly so that the layouts settle before positions are read.
    QTest::qWait(20);
    const QWidget &gear = *container.settingsButton();
    const auto *corner = shown->findChild<AdvancedModeButton *>();
    ASSERT_NE(corner, nullptr);
    // The two buttons sit in different parents, so both rectangles are mapped into the container's
    // coordinates before they are compared.
    const QRect up(gear.mapTo(&container, QPoint(0, 0)), gear.size());
    const QRect down(corner->mapTo(&container, QPoint(0, 0)), corner->size());
    EXPECT_EQ(up.left(), down.left());
    EXPECT_EQ(up.width(), down.width());
    EXPECT_LT(up.bottom(), down.top());

    const QLabel &title = *shown->protectionStatusLabel();
    const QRect text(title.mapTo(&container, title.contentsRect().topLeft()),
                     title.contentsRect().size());
    EXPECT_FALSE(text.intersects(down));
    // One pixel of slack, because QRect::center() rounds to whole pixels when a width is even.
    EXPECT_NEAR(text.center().x(), container.rect().center().x(), 1);
    container.hide();
}

}  // namespace
