// The start-up rules tab and its application chooser over settings in a private home.
#include "app/core/settings/Settings.h"
#include "app/ui/rules/AdvancedStartupRulesViewController.h"
#include "app/ui/rules/ApplicationChooser.h"
#include "platform/defaults/UserDefaults.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>

#include <memory>

namespace {

// Covers the start-up rules from the list of installed applications to the tab that stores a
// choice. The DesktopEntries tests parse entry texts and scan folders written for the purpose. The
// StartupRulesTab tests store any earlier settings first, call open() to build and show the tab,
// then operate its controls and compare three things: the defaults, the Settings object and the
// feature reports collected in toggled.
const UILocation kFrance{.kind = LocationType::country,
                         .name = "France",
                         .countryCode = "FR",
                         .category = LocationCategory::general};

TEST(DesktopEntries, OnlyShownApplicationsAreListed) {
    // An empty listedAs means the entry must be left out. A text is left out when it isn't an
    // application, is marked NoDisplay or has no name in its main group; in the "Mail" case the
    // action group's "New" comes first and must still be ignored.
    struct Case {
        const char *name;
        QByteArray text;
        std::optional<QString> listedAs;
    } cases[] = {
        {"application", "[Desktop Entry]\nType=Application\nName=Editor\nIcon=editor\n", "Editor"},
        {"link", "[Desktop Entry]\nType=Link\nName=Site\n", std::nullopt},
        {"hidden", "[Desktop Entry]\nType=Application\nName=Helper\nNoDisplay=true\n",
         std::nullopt},
        {"no name", "[Desktop Entry]\nType=Application\n", std::nullopt},
        {"name in an action group only",
         "[Desktop Action new]\nName=New\n[Desktop Entry]\nType=Application\nName=Mail\n", "Mail"},
        {"not a desktop file", "just text", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto entry = DesktopEntries::parse("org.example.App.desktop", c.text);
        // Past this line both values are present or both are absent, which makes reading
        // *c.listedAs below valid.
        ASSERT_EQ(entry.has_value(), c.listedAs.has_value()) << c.name;
        if (entry) {
            EXPECT_EQ(entry->name, *c.listedAs) << c.name;
        }
    }
}

TEST(DesktopEntries, IdsComeFromThePathAndTheFirstFolderWins) {
    TestHome home;
    const QString user = home.path() + "/user";
    const QString system = home.path() + "/system";
    QDir().mkpath(user);
    QDir().mkpath(system + "/kde");
    // The ASSERT inside leaves only this lambda, so a file that can't be written shows up again as
    // a wrong count further down.
    auto write = [](const QString &path, const QByteArray &name) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=" + name + "\n");
    };
    write(user + "/org.example.Editor.desktop", "My Editor");
    write(system + "/org.example.Editor.desktop", "Editor");
    write(system + "/kde/viewer.desktop", "Viewer");
    // The order of the folders is their priority: the user's comes first and so wins.
    const auto entries = DesktopEntries::installed({user, system});
    // Three files give two entries, because the Editor exists in both folders under one id and the
    // later one is dropped.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "My Editor");
    EXPECT_EQ(entries[0].id, "org.example.Editor.desktop");
    // The subfolder becomes part of the id, joined with a dash: kde/viewer.desktop turns into
    // kde-viewer.desktop.
    EXPECT_EQ(entries[1].id, "kde-viewer.desktop");
}

class StartupRulesTab : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(home.configDir() + "/Quorlin/settings.plist");
        settings = std::make_unique<Settings>(*defaults);
    }
    // Kept out of SetUp so that a test can store settings before the tab reads them. The signal is
    // connected before the tab is shown, so toggled holds the reports in the order they came.
    void open() {
        tab = std::make_unique<AdvancedStartupRulesViewController>(*settings, *defaults);
        QObject::connect(
            tab.get(), &AdvancedStartupRulesViewController::featureToggled,
            [this](TrackingFeature feature, bool on) { toggled.emplace_back(feature, on); });
        tab->show();
    }

    // The tab holds on to the settings and defaults and is declared after them, so it is destroyed
    // first.
    TestHome home;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<AdvancedStartupRulesViewController> tab;
    std::vector<std::pair<TrackingFeature, bool>> toggled;
};

TEST_F(StartupRulesTab, SwitchingAutoConnectOnStoresTheShownLocation) {
    open();
    EXPECT_FALSE(tab->locationSelectionPopup()->isEnabled());
    tab->autoConnectOnStartupButton()->click();
    EXPECT_TRUE(defaults->boolForKey("connectOnStartUp"));
    EXPECT_TRUE(tab->locationSelectionPopup()->isEnabled());
    // Nothing was stored before. Switching on writes the location the pop-up shows, here the best
    // one, so that connecting on start-up has a target even if the user never opens the pop-up.
    const auto stored = settings->startUpDefaultNetwork();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->kind, LocationType::smart);

    // Off keeps the location; on again reports again.
    tab->autoConnectOnStartupButton()->click();
    EXPECT_FALSE(defaults->boolForKey("connectOnStartUp"));
    EXPECT_TRUE(settings->startUpDefaultNetwork().has_value());
    // Each click reports once, with the new state: true for the first, false for the second.
    EXPECT_EQ(toggled, (std::vector<std::pair<TrackingFeature, bool>>{
                           {TrackingFeature::autoConnectOnStartup, true},
                           {TrackingFeature::autoConnectOnStartup, false}}));
}

TEST_F(StartupRulesTab, ChoosingALocationStoresIt) {
    defaults->set(true, "connectOnStartUp");
    // Stored in its data form before open(), so the tab has to find it on its own and show it,
    // although it is no favourite.
    defaults->set(*kFrance.data(), "startUpDefaultNetwork");
    open();
    EXPECT_EQ(tab->locationSelectionPopup()->currentText(), "France");
    tab->locationSelectionPopup()->setCurrentIndex(0);
    // setCurrentIndex() doesn't send activated, so the user's choice is completed by hand. Index 0
    // is the best location.
    emit tab->locationSelectionPopup()->activated(0);
    EXPECT_EQ(settings->startUpDefaultNetwork()->kind, LocationType::smart);
}

TEST_F(StartupRulesTab, ChoosingAnApplicationSavesIt) {
    open();
    tab->autoAppLaunchCheckBox()->click();
    EXPECT_TRUE(defaults->boolForKey("autoAppLaunch"));
    EXPECT_TRUE(tab->selectApplicationButton()->isEnabled());

    // Counts the calls so that the picker can answer differently: the first call returns nothing,
    // like a cancelled choice, and the second returns the Editor.
    int offered = 0;
    // Takes the place of the application chooser, which would otherwise wait for a user.
    tab->setApplicationPicker([&](QWidget *) -> std::optional<SavedApplication> {
        return ++offered == 1
                   ? std::nullopt
                   : std::optional(SavedApplication{"Editor", "org.example.Editor.desktop", {}});
    });
    tab->selectApplicationButton()->click();
    // A cancelled choice must store nothing and leave the label at "none".
    EXPECT_FALSE(settings->savedStartupApplication().has_value());
    EXPECT_EQ(tab->applicationButton()->text(), "none");
    tab->selectApplicationButton()->click();
    ASSERT_TRUE(settings->savedStartupApplication().has_value());
    EXPECT_EQ(settings->savedStartupApplication()->bundleIdentifier, "org.example.Editor.desktop");
    EXPECT_EQ(tab->applicationButton()->text(), "Editor");
    // Only the checkbox is reported; neither the cancelled nor the completed choice of an
    // application adds an entry.
    EXPECT_EQ(
        toggled,
        (std::vector<std::pair<TrackingFeature, bool>>{{TrackingFeature::autoAppLaunch, true}}));
}

}  // namespace
