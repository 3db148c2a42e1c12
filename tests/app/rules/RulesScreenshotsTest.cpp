// Renders the rules pane's two tabs in their states to PNG under the build folder
// (screenshots/), for eyes. Not compared pixel by pixel.
#include "app/core/settings/Settings.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/detached/DetachedSplitViewController.h"
#include "app/ui/detached/DetachedWindowController.h"
#include "app/ui/rules/AdvancedRulesTabViewController.h"
#include "platform/defaults/UserDefaults.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

namespace {

// Renders the rules pane to PNG files, first with nothing stored inside the detached window, then
// with rules filled in as a bare tab widget. Both halves use one Settings object over a private
// home, and each picture is taken after a short wait that lets the widgets lay out and paint. The
// only checks are that the pane exists and that the files could be written.
QString screenshotPath(const QString &name) {
    return screenshotFolder().filePath(name + QStringLiteral(".png"));
}

TEST(RulesScreenshots, BothTabsEmptyAndFilled) {
    AppFonts::load();
    TestHome home;
    UserDefaults defaults(home.configDir() + "/Quorlin/settings.plist");
    Settings settings(defaults);
    // The window below is given no settings, so the shared pointer has to be set before it is
    // built.
    Settings::setShared(&settings);
    {
        DetachedWindowController window(ScreenModels{}, nullptr);
        window.resize(965, 540);
        window.show();
        window.splitViewController()->sideViewController()->selectItem(
            ContextItemIdentifier::smartRules);
        // Looked up after the item is selected, under the name of the Wi-Fi tab although the
        // object is the pane holding both tabs.
        auto *tabs = qobject_cast<AdvancedRulesTabViewController *>(
            window.splitViewController()->cachedController("AdvancedWifiRulesViewController"));
        ASSERT_NE(tabs, nullptr);
        QTest::qWait(50);
        ASSERT_TRUE(window.grab().save(screenshotPath("rules_wifi_empty"), "PNG"));
        tabs->setCurrentIndex(1);
        QTest::qWait(50);
        ASSERT_TRUE(window.grab().save(screenshotPath("rules_startup_off"), "PNG"));
    }

    settings.setWifiKnownHotspots({{"Home", HotspotSecurity::encrypted, WifiJoinAction::ignore},
                                   {"Cafe Corner", HotspotSecurity::none, WifiJoinAction::connect},
                                   {"Airport", HotspotSecurity::none, WifiJoinAction::ask}});
    defaults.set(true, "connectOnStartUp");
    defaults.set(true, "autoAppLaunch");
    settings.setSavedStartupApplication(SavedApplication{"Editor", "org.example.Editor", {}});
    // Built only now, after the rules are stored, so its tabs open already filled.
    AdvancedRulesTabViewController tabs(settings, defaults, {});
    tabs.resize(765, 540);
    tabs.show();
    QTest::qWait(50);
    ASSERT_TRUE(tabs.grab().save(screenshotPath("rules_wifi_filled"), "PNG"));
    tabs.setCurrentIndex(1);
    QTest::qWait(50);
    ASSERT_TRUE(tabs.grab().save(screenshotPath("rules_startup_on"), "PNG"));
    // The settings object is local to this test, so the shared pointer must not outlive it.
    Settings::setShared(nullptr);
}

}  // namespace
