// The chooser on the main screen, against a settings store in a private home: what the
// pop-up offers as the favourites change, what a choice stores, and the add item that opens a
// window but never stays chosen. The pop-up is driven with the keyboard, as a user would.

#include "app/core/settings/Settings.h"
#include "app/models/PreferencesModel.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/popover/MainContainerViewController.h"
#include "app/ui/popover/MainViewController.h"
#include "platform/defaults/UserDefaults.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QToolButton>

namespace {

// The lightest and the darkest pixel of `area`, by lightness (0 to 255).
std::pair<int, int> lightnessRange(const QImage &image, const QRect &area) {
    int lightest = 0;
    int darkest = 255;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const int lightness = image.pixelColor(x, y).lightness();
            lightest = std::max(lightest, lightness);
            darkest = std::min(darkest, lightness);
        }
    }
    return {lightest, darkest};
}

const UILocation chooserGermany{.kind = LocationType::country,
                                .name = "Germany",
                                .iconName = "DE",
                                .countryCode = "DE",
                                .category = LocationCategory::general};
const UILocation chooserUsNetflix{.kind = LocationType::country,
                                  .name = "United States",
                                  .serviceName = "Netflix",
                                  .serviceId = 12,
                                  .countryCode = "US",
                                  .category = LocationCategory::streaming};

class LocationChooserScreen : public ::testing::Test {
protected:
    LocationChooserScreen()
        : defaults(home.configDir() + "/Quorlin/settings.plist"),
          settings(defaults),
          preferences(settings) {
        Settings::setShared(&settings);
    }
    ~LocationChooserScreen() override {
        screen.reset();
        Settings::setShared(nullptr);
    }

    void show() {
        screen = std::make_unique<MainViewController>(models());
        screen->resize(320, 420);
        screen->show();
        QTest::qWait(10);
    }

    // The screen's locations are the store's, through the model the program hands it.
    ScreenModels models() { return ScreenModels{.preferences = &preferences}; }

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

    // A key on the closed pop-up; the rebuild after the stored choice runs on the next turn.
    void press(Qt::Key key) {
        QTest::keyClick(&popup(), key);
        QTest::qWait(10);
    }

    TestHome home;
    UserDefaults defaults;
    Settings settings;
    PreferencesModel preferences;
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
    settings.addFavorite(chooserGermany);
    settings.addFavorite(chooserUsNetflix);
    QTest::qWait(10);
    EXPECT_EQ(titles(), (QStringList{"Best location", "", "Favorites", "Germany", "Streaming",
                                     "Netflix", "", "Add new favorite..."}));

    // Down skips the separator and the section title.
    press(Qt::Key_Down);
    ASSERT_TRUE(shownChoice().has_value());
    EXPECT_EQ(*shownChoice(), chooserGermany);
    ASSERT_TRUE(settings.selectedLocation().has_value());
    EXPECT_EQ(*settings.selectedLocation(), chooserGermany);
    EXPECT_EQ(screen->locationSelectionLabel()->text(), "Germany");
    EXPECT_TRUE(screen->bestLocationButton()->isVisible());
    EXPECT_TRUE(screen->locationSelectionClearButton()->isVisible());
    EXPECT_FALSE(screen->locationSelectionUpDownArrow()->isVisible());
    // The favourite is its own item: no second one for the current choice.
    EXPECT_EQ(titles().count("Germany"), 1);

    press(Qt::Key_Down);
    EXPECT_EQ(*shownChoice(), chooserUsNetflix);
    EXPECT_EQ(*settings.selectedLocation(), chooserUsNetflix);

    // The favourite chosen goes away: it stays shown as the current choice.
    settings.toggleFavorite(chooserUsNetflix, false);
    QTest::qWait(10);
    EXPECT_EQ(titles(), (QStringList{"Best location", "Netflix", "", "Favorites", "Germany", "",
                                     "Add new favorite..."}));
    EXPECT_EQ(*shownChoice(), chooserUsNetflix);

    screen->bestLocationButton()->click();
    QTest::qWait(10);
    EXPECT_EQ(popup().currentIndex(), 0);
    ASSERT_TRUE(settings.selectedLocation().has_value());
    EXPECT_EQ(settings.selectedLocation()->kind, LocationType::smart);
    EXPECT_EQ(titles(), (QStringList{"Best location", "", "Favorites", "Germany", "",
                                     "Add new favorite..."}));
    EXPECT_FALSE(screen->bestLocationButton()->isVisible());
}

// The popover closes while the location window stores a choice and stars favourites, and
// opens again on the same screen: what was stored meanwhile shows at once, before any turn of
// the event loop, so the switch connects to what the user chose last.
TEST_F(LocationChooserScreen, WhatWasStoredWhileHiddenShowsWhenShownAgain) {
    show();
    screen->hide();
    settings.addFavorite(chooserGermany);
    settings.setSelectedLocation(chooserUsNetflix);
    QTest::qWait(10);
    screen->show();
    EXPECT_EQ(titles(), (QStringList{"Best location", "Netflix", "", "Favorites", "Germany", "",
                                     "Add new favorite..."}));
    ASSERT_TRUE(shownChoice().has_value());
    EXPECT_EQ(*shownChoice(), chooserUsNetflix);
    EXPECT_EQ(screen->locationSelectionLabel()->text(), "Netflix");
    EXPECT_TRUE(screen->bestLocationButton()->isVisible());
    EXPECT_TRUE(screen->locationSelectionClearButton()->isVisible());
    EXPECT_FALSE(screen->locationSelectionUpDownArrow()->isVisible());

    // Once more, the choice now one of the favourites: no second item for it.
    screen->hide();
    settings.setSelectedLocation(chooserGermany);
    settings.toggleFavorite(chooserUsNetflix, true);
    QTest::qWait(10);
    screen->show();
    EXPECT_EQ(titles(), (QStringList{"Best location", "", "Favorites", "Germany", "Streaming",
                                     "Netflix", "", "Add new favorite..."}));
    ASSERT_TRUE(shownChoice().has_value());
    EXPECT_EQ(*shownChoice(), chooserGermany);
    EXPECT_EQ(screen->locationSelectionLabel()->text(), "Germany");
}

TEST_F(LocationChooserScreen, TheAddItemNeverStaysChosen) {
    settings.addFavorite(chooserGermany);
    settings.setSelectedLocation(chooserGermany);
    show();
    EXPECT_EQ(*shownChoice(), chooserGermany);

    std::vector<QString> activated;
    QObject::connect(&popup(), &QComboBox::activated,
                     [&](int index) { activated.push_back(popup().itemText(index)); });
    press(Qt::Key_Down);  // past the separator to "Add new favorite..."
    EXPECT_EQ(activated, std::vector<QString>{"Add new favorite..."});
    EXPECT_EQ(popup().currentText(), "Germany");
    EXPECT_EQ(*shownChoice(), chooserGermany);
    EXPECT_EQ(*settings.selectedLocation(), chooserGermany);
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

TEST_F(LocationChooserScreen, TheRoomAboveTheChooserExplainsTheBestLocationOrLeadsBackToIt) {
    settings.addFavorite(chooserGermany);
    show();
    const QLabel &description = *screen->bestLocationDescription();
    EXPECT_TRUE(description.isVisible());
    EXPECT_EQ(description.text(),
              "Best Location will connect you to the fastest server based on your location.");
    EXPECT_FALSE(screen->bestLocationButton()->isVisible());

    press(Qt::Key_Down);
    EXPECT_FALSE(description.isVisible());
    const RoundedButton &reset = *screen->bestLocationButton();
    ASSERT_TRUE(reset.isVisible());
    EXPECT_NEAR(reset.mapTo(screen.get(), reset.rect().center()).x(), screen->rect().center().x(),
                1);
    EXPECT_EQ(reset.titleAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

TEST_F(LocationChooserScreen, TheChooserAndItsListAreReadable) {
    settings.addFavorite(chooserGermany);
    settings.setSelectedLocation(chooserGermany);
    MainContainerViewController container(ScreenModels{});
    auto *shown = new MainViewController(models());
    container.showViewController(shown, true);
    container.show();
    QTest::qWait(50);
    QComboBox &chooser = *shown->locationSelectionPopupButton();

    // Closed: white text on the blue box, none of it dark.
    const int icon = chooser.iconSize().width() + 8;
    const QRect field(chooser.mapTo(&container, QPoint(icon, 0)),
                      QSize(chooser.width() - icon, chooser.height()));
    const auto [lightest, darkest] = lightnessRange(container.grab().toImage(), field);
    EXPECT_GT(lightest, 230);
    EXPECT_GT(darkest, 60);

    // Open: the current choice stands out from the other rows, and each title, the section's
    // too, stands out from its row.
    chooser.showPopup();
    QTest::qWait(100);
    QAbstractItemView &list = *chooser.view();
    const QImage drawn = list.viewport()->grab().toImage();
    const auto row = [&](const QString &title) {
        const int index = chooser.findText(title);
        return list.visualRect(list.model()->index(index, 0)).adjusted(icon + 4, 2, -2, -2);
    };
    for (const QString &title : {QStringLiteral("Germany"), QStringLiteral("Favorites"),
                                 QStringLiteral("Best location")}) {
        const auto [light, dark] = lightnessRange(drawn, row(title));
        EXPECT_GT(light - dark, 90) << title.toStdString();
    }
    const QRect current = row("Germany");
    const QRect other = row("Best location");
    EXPECT_NE(drawn.pixelColor(current.right() - 1, current.center().y()),
              drawn.pixelColor(other.right() - 1, other.center().y()));
    chooser.hidePopup();
    container.hide();
}

}  // namespace
