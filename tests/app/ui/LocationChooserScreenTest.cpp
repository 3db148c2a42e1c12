// The chooser on the main screen, against a settings store in a private home: what the
// pop-up offers as the favourites change, what a choice stores, and the add item that opens a
// window but never stays chosen. The pop-up is driven with the keyboard, as a user would.

#include "app/core/settings/Settings.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/popover/MainViewController.h"
#include "platform/defaults/UserDefaults.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QToolButton>

namespace {

const UILocation germany{.kind = LocationType::country,
                         .name = "Germany",
                         .iconName = "DE",
                         .countryCode = "DE",
                         .category = LocationCategory::general};
const UILocation usNetflix{.kind = LocationType::country,
                           .name = "United States",
                           .serviceName = "Netflix",
                           .serviceId = 12,
                           .countryCode = "US",
                           .category = LocationCategory::streaming};

class LocationChooserScreen : public ::testing::Test {
protected:
    LocationChooserScreen()
        : defaults(home.configDir() + "/Quorlin/settings.plist"), settings(defaults) {
        Settings::setShared(&settings);
    }
    ~LocationChooserScreen() override {
        screen.reset();
        Settings::setShared(nullptr);
    }

    void show() {
        screen = std::make_unique<MainViewController>(nullptr);
        screen->resize(320, 420);
        screen->show();
        QTest::qWait(10);
    }

    QComboBox &popup() const { return *screen->locationSelectionPopupButton(); }

    std::optional<UILocation> shownChoice() const {
        const QVariant value = popup().currentData();
        if (!value.canConvert<UILocation>()) return std::nullopt;
        return value.value<UILocation>();
    }

    QStringList titles() const {
        QStringList result;
        for (int i = 0; i < popup().count(); ++i) result << popup().itemText(i);
        return result;
    }

    // A key on the closed pop-up; the rebuild after "LocationChanged" runs on the next turn.
    void press(Qt::Key key) {
        QTest::keyClick(&popup(), key);
        QTest::qWait(10);
    }

    TestHome home;
    UserDefaults defaults;
    Settings settings;
    std::unique_ptr<MainViewController> screen;
};

TEST_F(LocationChooserScreen, AChoiceIsStoredAndTheMenuFollowsTheFavourites) {
    show();
    EXPECT_EQ(titles(), (QStringList{"Best location", "", "Add new favorite..."}));
    EXPECT_TRUE(shownChoice() && shownChoice()->kind == LocationType::smart);
    EXPECT_FALSE(screen->bestLocationButton()->isVisible());
    EXPECT_TRUE(screen->locationSelectionUpDownArrow()->isVisible());
    EXPECT_FALSE(screen->locationSelectionClearButton()->isVisible());
    // Nothing was stored for the best location shown without a choice.
    EXPECT_FALSE(settings.selectedLocation().has_value());

    // Favourites added elsewhere (the location lists) show while the screen is up.
    settings.addFavorite(germany);
    settings.addFavorite(usNetflix);
    QTest::qWait(10);
    EXPECT_EQ(titles(), (QStringList{"Best location", "", "Favorites", "Germany", "Streaming",
                                     "Netflix", "", "Add new favorite..."}));

    // Down skips the separator and the section title.
    press(Qt::Key_Down);
    ASSERT_TRUE(shownChoice().has_value());
    EXPECT_EQ(*shownChoice(), germany);
    ASSERT_TRUE(settings.selectedLocation().has_value());
    EXPECT_EQ(*settings.selectedLocation(), germany);
    EXPECT_EQ(screen->locationSelectionLabel()->text(), "Germany");
    EXPECT_TRUE(screen->bestLocationButton()->isVisible());
    EXPECT_TRUE(screen->locationSelectionClearButton()->isVisible());
    EXPECT_FALSE(screen->locationSelectionUpDownArrow()->isVisible());
    // The favourite is its own item: no second one for the current choice.
    EXPECT_EQ(titles().count("Germany"), 1);

    press(Qt::Key_Down);
    EXPECT_EQ(*shownChoice(), usNetflix);
    EXPECT_EQ(*settings.selectedLocation(), usNetflix);

    // The favourite chosen goes away: it stays shown as the current choice.
    settings.toggleFavorite(usNetflix, false);
    QTest::qWait(10);
    EXPECT_EQ(titles(), (QStringList{"Best location", "Netflix", "", "Favorites", "Germany", "",
                                     "Add new favorite..."}));
    EXPECT_EQ(*shownChoice(), usNetflix);

    screen->bestLocationButton()->click();
    QTest::qWait(10);
    EXPECT_EQ(popup().currentIndex(), 0);
    ASSERT_TRUE(settings.selectedLocation().has_value());
    EXPECT_EQ(settings.selectedLocation()->kind, LocationType::smart);
    EXPECT_EQ(titles(), (QStringList{"Best location", "", "Favorites", "Germany", "",
                                     "Add new favorite..."}));
    EXPECT_FALSE(screen->bestLocationButton()->isVisible());
}

TEST_F(LocationChooserScreen, TheAddItemNeverStaysChosen) {
    settings.addFavorite(germany);
    settings.setSelectedLocation(germany);
    show();
    EXPECT_EQ(*shownChoice(), germany);

    std::vector<QString> activated;
    QObject::connect(&popup(), &QComboBox::activated,
                     [&](int index) { activated.push_back(popup().itemText(index)); });
    press(Qt::Key_Down);  // past the separator to "Add new favorite..."
    EXPECT_EQ(activated, std::vector<QString>{"Add new favorite..."});
    EXPECT_EQ(popup().currentText(), "Germany");
    EXPECT_EQ(*shownChoice(), germany);
    EXPECT_EQ(*settings.selectedLocation(), germany);
}

TEST_F(LocationChooserScreen, AStoredBestLocationOfAnotherLanguageShowsInThisOne) {
    UILocation stored{.kind = LocationType::smart,
                      .name = "Bester Standort",
                      .iconName = "ic_smartlocation",
                      .category = LocationCategory::general};
    settings.setSelectedLocation(stored);
    show();
    EXPECT_EQ(popup().currentIndex(), 0);
    EXPECT_EQ(popup().count(), 3);
    EXPECT_EQ(popup().currentText(), "Best location");
    EXPECT_EQ(screen->locationSelectionLabel()->text(), "Best location");
}

}  // namespace
