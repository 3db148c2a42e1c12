// The Wi-Fi rules tab over settings in a private home.
#include "app/ui/rules/AdvancedRulesTabViewController.h"
#include "app/ui/rules/AdvancedWifiRulesViewController.h"
#include "platform/defaults/UserDefaults.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include "app/ui/controls/CellTableView.h"

#include <memory>

namespace {

// Checks the texts of the Wi-Fi rules on their own, then the tab that shows and edits them. The
// WifiRulesTab tests store rules through Settings, call open() and work on the table and its
// pop-ups; an edit goes into the settings and comes back to the table through a reload on a later
// turn, so some checks have to wait. The last test builds the whole pane by name, which depends on
// the shared Settings pointer.
TEST(WifiRulesTexts, RowsAndTitles) {
    struct Case {
        Hotspot hotspot;
        // One text for each column: network name, security, action.
        QStringList expected;
    } cases[] = {
        {{"Home", HotspotSecurity::encrypted, WifiJoinAction::ignore},
         {"Home", "encrypted", "ignore"}},
        {{"Cafe", HotspotSecurity::none, WifiJoinAction::ask}, {"Cafe", "open", "always ask"}},
        {{"Work", HotspotSecurity::encrypted, WifiJoinAction::connect},
         {"Work", "encrypted", "always connect"}},
        {{"Hotel", HotspotSecurity::none, WifiJoinAction::disconnect},
         {"Hotel", "open", "always disconnect"}},
        {{"Once", HotspotSecurity::none, WifiJoinAction::connectOnce},
         {"Once", "open", "connect once"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(WifiRulesTexts::rowTexts(c.hotspot), c.expected) << c.hotspot.ssid.toStdString();
    }
    // "connect once" has a text but is not offered. The order matters too: the tests below choose
    // by position, with 0 for ask, 1 for ignore, 2 for connect and 3 for disconnect.
    EXPECT_EQ(WifiRulesTexts::offeredActions(),
              (std::vector<WifiJoinAction>{WifiJoinAction::ask, WifiJoinAction::ignore,
                                           WifiJoinAction::connect, WifiJoinAction::disconnect}));
    // Lower-case and capitalised keys both lead to the same title, and "Network name" stays as
    // given.
    const std::pair<QString, QString> headers[] = {{"Network name", "Network name"},
                                                   {"security", "Security"},
                                                   {"action", "Action"},
                                                   {"Security", "Security"},
                                                   {"Action", "Action"}};
    for (const auto &[given, shown] : headers) {
        EXPECT_EQ(WifiRulesTexts::columnHeader(given), shown) << given.toStdString();
    }
}

class WifiRulesTab : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(home.configDir() + "/Quorlin/settings.plist");
        settings = std::make_unique<Settings>(*defaults);
    }
    // Called by the test itself, so that rules can be stored before the tab reads them.
    void open() {
        tab = std::make_unique<AdvancedWifiRulesViewController>(*settings, *defaults);
        tab->show();
    }
    // Destroys the tab while the settings and defaults it was given still exist.
    void TearDown() override { tab.reset(); }

    TestHome home;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<AdvancedWifiRulesViewController> tab;
};

TEST_F(WifiRulesTab, ShowsTheStoredRulesAndDefaults) {
    // Written as the raw stored number to check how it is read back: 3 is shown as "always
    // disconnect". The action for open networks is left unset and falls back to "always ask".
    defaults->set(QVariant(qint64(3)), "wifiJoinSecureAction");
    settings->setWifiKnownHotspots({{"Home", HotspotSecurity::encrypted, WifiJoinAction::ignore},
                                    {"Once", HotspotSecurity::none, WifiJoinAction::connectOnce}});
    open();
    EXPECT_EQ(tab->secureWifiRulePopup()->currentText(), "always disconnect");
    EXPECT_EQ(tab->openWifiRulePopup()->currentText(), "always ask");
    ASSERT_EQ(tab->wifiTableView()->numberOfRows(), 2);
    EXPECT_EQ(tab->cellText(0, 0), "Home");
    EXPECT_EQ(tab->cellText(0, 1), "encrypted");
    EXPECT_EQ(tab->actionPopup(0)->currentText(), "ignore");
    // Four, because "connect once" is left out of every row's choices.
    EXPECT_EQ(tab->actionPopup(0)->count(), 4);
    // "connect once" is never offered, so that row's pop-up selects nothing.
    EXPECT_EQ(tab->actionPopup(1)->currentIndex(), -1);
    // No row is selected after opening, so there is nothing to remove yet.
    EXPECT_FALSE(tab->removeNetworkButton()->isEnabled());
}

TEST_F(WifiRulesTab, ChoosingADefaultStoresIt) {
    open();
    // Index 1 is "ignore" and index 2 below is "always connect". The activated signal is emitted
    // by hand because setCurrentIndex() doesn't send it.
    tab->secureWifiRulePopup()->setCurrentIndex(1);
    emit tab->secureWifiRulePopup()->activated(1);
    tab->openWifiRulePopup()->setCurrentIndex(2);
    emit tab->openWifiRulePopup()->activated(2);
    EXPECT_EQ(settings->wifiJoinSecureAction(), WifiJoinAction::ignore);
    EXPECT_EQ(settings->wifiJoinOpenAction(), WifiJoinAction::connect);
}

TEST_F(WifiRulesTab, EditingARowChangesTheStoredRules) {
    settings->setWifiKnownHotspots({{"Home", HotspotSecurity::encrypted, WifiJoinAction::ignore},
                                    {"Cafe", HotspotSecurity::none, WifiJoinAction::ask}});
    open();
    // Kept so that the reload can be noticed: it gives the row a new pop-up, so a different
    // pointer means the table was rebuilt. Don't use the old one after that.
    QComboBox *popup = tab->actionPopup(1);
    // Index 3 is "always disconnect", and row 1 is the Cafe; the Home rule must stay as it was.
    popup->setCurrentIndex(3);
    emit popup->activated(3);
    EXPECT_EQ(settings->wifiKnownHotspots()[1].action, WifiJoinAction::disconnect);
    // The reload after the change comes on a later turn and shows the stored rule.
    ASSERT_TRUE(waitUntil([&] { return tab->actionPopup(1) != popup; }));
    EXPECT_EQ(tab->actionPopup(1)->currentText(), "always disconnect");

    // Removing needs a selection.
    tab->removeNetworkFromList();
    // Without a selected row the call does nothing, so both rules are still there.
    EXPECT_EQ(settings->wifiKnownHotspots().size(), 2u);
    tab->wifiTableView()->selectRow(0);
    EXPECT_TRUE(tab->removeNetworkButton()->isEnabled());
    tab->removeNetworkButton()->click();
    // The Cafe is left with its edited action, which shows that removing works on the current
    // rules and not on those read at opening.
    EXPECT_EQ(settings->wifiKnownHotspots(),
              (std::vector<Hotspot>{{"Cafe", HotspotSecurity::none, WifiJoinAction::disconnect}}));
    EXPECT_EQ(tab->wifiTableView()->numberOfRows(), 1);
}

TEST_F(WifiRulesTab, StoredRulesChangingElsewhereReloadTheTabWhileShown) {
    open();
    settings->setWifiKnownHotspots({{"Airport", HotspotSecurity::none, WifiJoinAction::connect}});
    // The table follows a change made directly in the settings, but not at once, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return tab->wifiTableView()->numberOfRows() == 1; }));
    EXPECT_EQ(tab->cellText(0, 0), "Airport");

    // Hidden, it doesn't follow; shown again, it reads the rules afresh.
    tab->hide();
    settings->setWifiKnownHotspots({});
    // The condition is never met, so the whole time passes and a reload that shouldn't come has
    // the chance to show itself.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(tab->wifiTableView()->numberOfRows(), 1);
    tab->show();
    // Checked right after show() without waiting: the tab reads the rules as part of being shown.
    EXPECT_EQ(tab->wifiTableView()->numberOfRows(), 0);
}

TEST_F(WifiRulesTab, TheRulesPaneIsMadeForItsName) {
    // makeRulesPane() takes only a name and a parent, so the settings have to reach it through the
    // shared pointer.
    Settings::setShared(settings.get());
    std::unique_ptr<QWidget> pane(makeRulesPane("AdvancedWifiRulesViewController", nullptr));
    ASSERT_NE(pane, nullptr);
    auto *tabs = qobject_cast<QTabWidget *>(pane.get());
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Wifi rules");
    EXPECT_EQ(tabs->tabText(1), "Startup rules");
    // A name that doesn't belong to the rules gives a null pointer, so callers have to check the
    // result.
    EXPECT_EQ(makeRulesPane("AdvancedFavoritesViewController", nullptr), nullptr);
    // The pane is destroyed before the shared pointer is cleared, so it never lives without
    // settings.
    pane.reset();
    Settings::setShared(nullptr);
}

}  // namespace
