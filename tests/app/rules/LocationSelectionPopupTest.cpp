// The start-up location pop-up: its menu decided by a table, the widget driven by keyboard and
// by choosing the add item, and drawn open for eyes.
#include "app/core/settings/Settings.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/rules/AdvancedStartupRulesViewController.h"
#include "app/ui/rules/LocationSelectionPopupButton.h"
#include "platform/bundle/AppLocale.h"
#include "platform/defaults/UserDefaults.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDir>
#include <QStandardItemModel>
#include <QTest>

namespace {

// Checks the start-up location menu first as data, then as a widget. The table tests call
// locationSelectionMenu() with a chosen location and a list of favourites, and outline() flattens
// the result to text so that a whole menu is compared at once. The LocationPopup tests show the
// start-up rules tab over a settings file in a private home, drive its pop-up by key press or by
// an emitted activated signal, and read back both the item titles and the stored location. The
// sample locations below serve both halves.
UILocation country(const char *code, LocationCategory category,
                   std::optional<QString> serviceName = std::nullopt) {
    return UILocation{.kind = LocationType::country,
                      .iconName = QString::fromLatin1(code),
                      .serviceName = std::move(serviceName),
                      .countryCode = QString::fromLatin1(code),
                      .category = category};
}

// The countries built by country() carry no name; the titles expected below, such as "Germany" for
// DE, are derived from the country code.
const UILocation kGermany = country("DE", LocationCategory::general);
const UILocation kFrance = country("FR", LocationCategory::general);
const UILocation kSweden = country("SE", LocationCategory::downloading);
// Has both a country code and a service name, and is listed by the service name: "Flixly", not the
// country.
const UILocation kFlixly = country("US", LocationCategory::streaming, "Flixly");
// This category has no section in the menu, so such a favourite is seen only when it is the chosen
// location.
const UILocation kPrivate = country("AB", LocationCategory::privateIp);
const UILocation kServer{.id = 7,
                         .kind = LocationType::server,
                         .name = "Frankfurt 7",
                         .ip = "10.9.0.7",
                         .countryCode = "DE",
                         .category = LocationCategory::general};

// The menu as text: "-" a separator, "[title]" a section, "+title" the add item, "*" marks the
// selected entry.
std::vector<QString> outline(const LocationMenu &menu) {
    std::vector<QString> lines;
    // Walks by index because menu.selected is a position in entries. With Germany and France as
    // favourites and France chosen, the entries are best location 0, separator 1, title 2, Germany
    // 3 and France 4, so selected is 4 and the line becomes "France*".
    for (std::size_t index = 0; index < menu.entries.size(); ++index) {
        const LocationMenuEntry &entry = menu.entries[index];
        QString line;
        switch (entry.kind) {
            case LocationMenuEntry::Kind::separator:
                line = "-";
                break;
            case LocationMenuEntry::Kind::section:
                line = "[" + entry.title + "]";
                break;
            case LocationMenuEntry::Kind::addFavorite:
                line = "+" + entry.title;
                break;
            case LocationMenuEntry::Kind::location:
                line = entry.title;
                break;
        }
        if (static_cast<int>(index) == menu.selected) line += "*";
        lines.push_back(line);
    }
    return lines;
}

TEST(LocationSelectionMenu, SectionsAndTheSelectedEntry) {
    const QString add = "+Add new favorite...";
    // The first two values after the name are the arguments of locationSelectionMenu(); menu is
    // the expected outline(), with "*" on the one selected entry.
    struct Case {
        const char *name;
        std::optional<UILocation> selected;
        std::vector<UILocation> favorites;
        std::vector<QString> menu;
    } cases[] = {
        {"nothing at all", std::nullopt, {}, {"Best location*", "-", add}},
        {"a location that is no favourite, shown under the best one",
         kServer,
         {kFrance},
         {"Best location", "Frankfurt 7*", "-", "[Favorites]", "France", "-", add}},
        {"a favourite",
         kFrance,
         {kGermany, kFrance},
         {"Best location", "-", "[Favorites]", "Germany", "France*", "-", add}},
        {"sections in fixed order, other categories left out",
         std::nullopt,
         {kFlixly, kPrivate, kSweden, kGermany},
         {"Best location*", "-", "[Favorites]", "Germany", "[Downloading]", "Sweden", "[Streaming]",
          "Flixly", "-", add}},
        {"only private-IP favourites", std::nullopt, {kPrivate}, {"Best location*", "-", "-", add}},
        // Offered nowhere else, so it stays visible as the choice.
        {"a private-IP favourite chosen",
         kPrivate,
         {kPrivate},
         {"Best location", "Private IP*", "-", "-", add}},
        // Recognised by kind and category, whatever language its name was stored in.
        {"the best location under another name",
         UILocation{.kind = LocationType::smart,
                    .name = "Bester Standort",
                    .category = LocationCategory::general},
         {kGermany},
         {"Best location*", "-", "[Favorites]", "Germany", "-", add}},
        {"a favourite listed twice: the last stays selected",
         kGermany,
         {kGermany, kGermany},
         {"Best location", "-", "[Favorites]", "Germany", "Germany*", "-", add}},
    };
    for (const Case &c : cases) {
        const LocationMenu menu =
            locationSelectionMenu(c.selected, c.favorites, LocationPopupThemeUsage::dark);
        EXPECT_EQ(outline(menu), c.menu) << c.name;
        // Indexing without a check relies on the rule that a menu has a selected entry even when
        // nothing was chosen; then it is the best location at index 0.
        const LocationMenuEntry &shown = menu.entries[menu.selected];
        ASSERT_TRUE(shown.location.has_value()) << c.name;
        // The choice the menu reports and the entry it marks must name the same location, or the
        // pop-up would show one and store another.
        EXPECT_EQ(shown.location->displayName(), menu.choice.displayName()) << c.name;
        for (const LocationMenuEntry &entry : menu.entries) {
            const bool header = entry.kind == LocationMenuEntry::Kind::section;
            // Only section titles are disabled. Separators count as enabled in this data, so code
            // that steps through the entries can't rely on the flag alone to skip them.
            EXPECT_EQ(entry.enabled, !header) << c.name;
            // Separators, titles and the add item carry no location; check the kind or the
            // optional before reading one.
            EXPECT_EQ(entry.location.has_value(), entry.kind == LocationMenuEntry::Kind::location)
                << c.name;
        }
    }
}

TEST(LocationSelectionMenu, ChosenLocationTakesTheListedFavouritesValue) {
    // The same favourite as the list stores it, with its icon; the chosen one lacks the icon.
    UILocation chosen = kFrance;
    // Now chosen and the listed France differ in the icon alone, so the lookup has to match them
    // without comparing it. Getting "FR" back shows that the list's value replaced the one passed
    // in.
    chosen.iconName.reset();
    const LocationMenu menu =
        locationSelectionMenu(chosen, {kGermany, kFrance}, LocationPopupThemeUsage::light);
    EXPECT_EQ(menu.choice.iconName, std::optional<QString>("FR"));
    const LocationMenu none =
        locationSelectionMenu(std::nullopt, {kGermany}, LocationPopupThemeUsage::light);
    // With nothing chosen, the choice is not empty but the best location, which is of kind smart
    // and category general.
    EXPECT_EQ(none.choice.kind, LocationType::smart);
    EXPECT_EQ(none.choice.category, LocationCategory::general);
}

TEST(LocationSelectionMenu, ItemImages) {
    UILocation noIcon = kSweden;
    // A favourite without an icon must give an empty image name rather than a name built from
    // nothing; compare "DE_menu" for Germany.
    noIcon.iconName.reset();
    // The images follow the menu order: best location, separator, Favorites title, Germany,
    // Downloading title, Sweden without an icon, separator, add item. The theme changes only the
    // last one, white on dark and grey on light.
    struct Case {
        LocationPopupThemeUsage theme;
        std::vector<QString> images;
    } cases[] = {
        {LocationPopupThemeUsage::dark,
         {"ic_smartlocation_menu", "-", "", "DE_menu", "", "", "-", "ic_add_location_white"}},
        {LocationPopupThemeUsage::light,
         {"ic_smartlocation_menu", "-", "", "DE_menu", "", "", "-", "ic_add_location_grey"}},
    };
    for (const Case &c : cases) {
        const LocationMenu menu = locationSelectionMenu(std::nullopt, {kGermany, noIcon}, c.theme);
        std::vector<QString> images;
        for (const LocationMenuEntry &entry : menu.entries) {
            // Separators are written as "-" to tell them apart from titles and icon-less
            // locations, whose image name is empty.
            images.push_back(entry.kind == LocationMenuEntry::Kind::separator ? QString("-")
                                                                              : entry.imageName);
        }
        // The cast is needed for the message, as a scoped enum doesn't print itself as a number.
        EXPECT_EQ(images, c.images) << int(c.theme);
    }
}

// Shows the whole tab rather than a bare pop-up, because the tab connects the pop-up to the
// settings. Two favourites in different categories give the menu two sections, with titles and
// separators to step over.
class LocationPopup : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(home.configDir() + "/Quorlin/settings.plist");
        settings = std::make_unique<Settings>(*defaults);
        settings->addFavorite(kGermany);
        settings->addFavorite(kSweden);
        // Has to be on before the tab is built: with auto-connect off the pop-up is disabled and
        // would take no key presses.
        defaults->set(true, "connectOnStartUp");
        tab = std::make_unique<AdvancedStartupRulesViewController>(*settings, *defaults);
        popup = tab->locationSelectionPopup();
        QObject::connect(popup, &LocationChooser::addFavoriteRequested, [this] { ++addFavorite; });
        tab->show();
    }
    // Reads the widget's items, not the menu data: separators come out as empty strings and
    // section titles without the brackets that outline() adds.
    std::vector<QString> titles() const {
        std::vector<QString> all;
        for (int index = 0; index < popup->count(); ++index) all.push_back(popup->itemText(index));
        return all;
    }

    // Members are destroyed in reverse order, so the tab goes before the settings and defaults it
    // was given, and the home folder goes last. Keep this order when adding members.
    TestHome home;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<AdvancedStartupRulesViewController> tab;
    // Fetched from the tab in SetUp and not owned here, so it must not be used once the tab is
    // gone.
    LocationSelectionPopupButton *popup = nullptr;
    int addFavorite = 0;
};

TEST_F(LocationPopup, KeyboardSkipsTitlesAndSeparatorsAndStoresTheChoice) {
    ASSERT_EQ(titles(), (std::vector<QString>{"Best location", "", "Favorites", "Germany",
                                              "Downloading", "Sweden", "", "Add new favorite..."}));
    EXPECT_EQ(popup->accessibleName(), "Location:");
    EXPECT_EQ(popup->popupThemeUsage(), LocationPopupThemeUsage::light);
    popup->setFocus();
    // Starts at "Best location", index 0, and must pass the separator at 1 and the title at 2 to
    // land on Germany at 3. The second press passes the title at 4 and reaches Sweden at 5.
    QTest::keyClick(popup, Qt::Key_Down);
    EXPECT_EQ(popup->currentText(), "Germany");
    // The key press alone has to store the location; no signal is emitted by hand in this test.
    ASSERT_TRUE(settings->startUpDefaultNetwork().has_value());
    EXPECT_EQ(settings->startUpDefaultNetwork()->countryCode, "DE");
    QTest::keyClick(popup, Qt::Key_Down);
    EXPECT_EQ(popup->currentText(), "Sweden");
    EXPECT_EQ(settings->startUpDefaultNetwork()->category, LocationCategory::downloading);
    EXPECT_EQ(popup->selectedLocation()->countryCode, "SE");
}

TEST_F(LocationPopup, TheAddItemOpensTheCountryListAndKeepsTheChoice) {
    // Position in the menu the fixture builds: best location, separator, Favorites title, Germany.
    const int germany = 3;
    popup->setCurrentIndex(germany);
    // QComboBox sends activated only for a user's choice and not for setCurrentIndex(), so the
    // test emits it to stand for a click.
    emit popup->activated(germany);
    const int add = popup->count() - 1;
    ASSERT_EQ(popup->kindAt(add), LocationMenuEntry::Kind::addFavorite);
    EXPECT_FALSE(popup->itemIcon(add).isNull());
    popup->setCurrentIndex(add);
    emit popup->activated(add);
    EXPECT_EQ(addFavorite, 1);
    // The add item is an action, not a location: the pop-up returns to the entry chosen before,
    // and the stored location is left alone.
    EXPECT_EQ(popup->currentIndex(), germany);
    EXPECT_EQ(settings->startUpDefaultNetwork()->countryCode, "DE");
}

TEST_F(LocationPopup, AppearingAgainShowsFavouritesChangedElsewhere) {
    settings->clearFavorites();
    settings->addFavorite(kFlixly);
    // Hiding and showing again is what makes the tab read the favourites afresh, so the titles are
    // compared only after that.
    tab->hide();
    tab->show();
    EXPECT_EQ(titles(), (std::vector<QString>{"Best location", "", "Streaming", "Flixly", "",
                                              "Add new favorite..."}));
    // QComboBox itself doesn't tell whether an item is enabled, so the test asks the item model
    // behind it.
    auto *items = qobject_cast<QStandardItemModel *>(popup->model());
    ASSERT_NE(items, nullptr);
    // Row 2 is the "Streaming" title, which must not be selectable; row 3 is the location under
    // it.
    EXPECT_FALSE(items->item(2)->isEnabled());
    EXPECT_TRUE(items->item(3)->isEnabled());
}

// Texts under both the pop-up's own keys and the main screen's, told apart by their wording.
TEST_F(LocationPopup, ItsTextsComeFromItsOwnKeysAndTheMainScreensFromThose) {
    // The locale and the string tables are shared by the whole process, so everything set here has
    // to be undone before the test ends.
    AppLocale::setIdentifier(QStringLiteral("de_DE"));
    AppLocale::setStringTable("de",
                              {{"Best location", "Start: Beste"},
                               {"Favorites", "Start: Favoriten"},
                               {"Downloading", "Start: Downloads"},
                               {"Streaming", "Start: Streaming"},
                               {"Add new favorite...", "Start: Favorit hinzu"},
                               {"MainViewControllerSmartLocBestLoc", "Haupt: Beste"},
                               {"MainViewControllerFavorites", "Haupt: Favoriten"},
                               {"MainViewControllerDownloading", "Haupt: Downloads"},
                               {"MainViewControllerStreaming", "Haupt: Streaming"},
                               {"MainViewControllerAddNewfavourite", "Haupt: Favorit hinzu"}});
    // A streaming favourite brings in the third section, so all three section titles are covered.
    // Showing the tab again then rebuilds the menu with the German texts.
    settings->addFavorite(kFlixly);
    tab->hide();
    tab->show();
    const std::vector<QString> shown = titles();
    const std::vector<QString> mainScreen =
        outline(locationMenu(std::nullopt, {kGermany, kSweden, kFlixly}, MenuAppearance::dark));
    const std::optional<UILocation> chosen = popup->selectedLocation();
    // Restored before the first check, since a failing ASSERT leaves the test at once and would
    // otherwise leave the German texts to later tests. For the same reason the three results were
    // copied out above.
    AppLocale::removeStringTables();
    AppLocale::setIdentifier(AppLocale::identifierFromEnvironment());

    // The country names aren't in the table above; they follow the locale, while "Flixly" is a
    // service name and stays as it is.
    EXPECT_EQ(shown, (std::vector<QString>{"Start: Beste", "", "Start: Favoriten", "Deutschland",
                                           "Start: Downloads", "Schweden", "Start: Streaming",
                                           "Flixly", "", "Start: Favorit hinzu"}));
    ASSERT_TRUE(chosen.has_value());
    // The best location takes its name from the language in use when the menu is built, which is
    // why a stored one can't be recognised by name.
    EXPECT_EQ(chosen->name, "Start: Beste");
    EXPECT_EQ(mainScreen,
              (std::vector<QString>{"Haupt: Beste*", "-", "[Haupt: Favoriten]", "Deutschland",
                                    "[Haupt: Downloads]", "Schweden", "[Haupt: Streaming]",
                                    "Flixly", "-", "+Haupt: Favorit hinzu"}));
}

// Has no expectations: it writes two pictures to be looked at.
TEST_F(LocationPopup, DrawnOpen) {
    AppFonts::load();
    tab->resize(765, 540);
    popup->showPopup();
    QTest::qWait(50);
    saveScreenshot(*tab, QStringLiteral("rules_startup_location"));
    // The open list is a window of its own, so a picture of the tab doesn't contain it and it is
    // saved separately.
    saveScreenshot(*popup->view()->window(), QStringLiteral("rules_startup_location_menu"));
    popup->hidePopup();
}

}  // namespace
