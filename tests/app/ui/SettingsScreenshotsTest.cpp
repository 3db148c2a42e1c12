// Renders the settings window's tabs in their states to PNG under the build folder
// (screenshots/, and screenshots@2x/ at 200 %), the Connection tab at every step of its runs. Not
// compared pixel by pixel.

#include "app/core/settings/Settings.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/settings/CheckConnectionViewController.h"
#include "app/ui/settings/DebugSettingsViewController.h"
#include "app/ui/settings/GeneralSettingsViewController.h"
#include "app/ui/settings/SettingsTabViewController.h"
#include "app/ui/settings/SettingsWindowController.h"
#include "platform/defaults/UserDefaults.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {

void save(QWidget &widget, const QString &name) {
    saveScreenshot(widget, QStringLiteral("settings_") + name);
}

using S = ConnectionCheckerStep;
using R = ConnectionCheckerResult;

// A run as the checker reports it: each step with its outcome; the last one ends the run.
struct CheckRun {
    const char *name;
    std::vector<std::pair<S, R>> steps;
};

}  // namespace

class SettingsScreenshots : public ::testing::Test {
protected:
    static void SetUpTestSuite() { AppFonts::load(); }
    SettingsScreenshots() {
        UserDefaults::standard().removePersistentDomain();
        window.show();
        QTest::qWait(50);
    }
    SettingsTabViewController &tabs() { return window.tabViewController(); }
    SettingsWindowController window;
};

TEST_F(SettingsScreenshots, GeneralTabAndTheDebugSwitch) {
    save(window, QStringLiteral("general"));
    tabs().generalTab()->appVersionDataLabel->click();
    QTest::qWait(20);
    save(window, QStringLiteral("general_debug_switched_on"));
    // The Debug tab with a launched program's own log: ScreenshotsOfTheRunningProgramTest.
}

TEST_F(SettingsScreenshots, ConnectionTabAtEveryStep) {
    tabs().tabView()->setCurrentWidget(tabs().connectionTab());
    QTest::qWait(20);
    CheckConnectionViewController &check = *tabs().connectionTab();
    save(window, QStringLiteral("connection_idle"));

    const CheckRun runs[] = {
        {"all_passed",
         {{S::reachability, R::success},
          {S::internet, R::success},
          {S::api, R::success},
          {S::port, R::success}}},
        {"no_network", {{S::reachability, R::noReachability}}},
        {"captive_portal",
         {{S::reachability, R::success}, {S::internet, R::noInternetCaptivePortal}}},
        {"fallback",
         {{S::reachability, R::success},
          {S::internet, R::success},
          {S::api, R::apiNotReachable},
          {S::dns, R::success},
          {S::fallback, R::successWithFallback}}},
        {"dns_failed",
         {{S::reachability, R::success},
          {S::internet, R::success},
          {S::api, R::apiUnexpectedResult},
          {S::dns, R::dnsFailed}}},
        {"ports_blocked",
         {{S::reachability, R::success},
          {S::internet, R::success},
          {S::api, R::success},
          {S::port, R::portCheckError}}},
    };
    for (const CheckRun &run : runs) {
        check.resetView();
        check.runTestButton->hide();
        int index = 0;
        for (const auto &[step, result] : run.steps) {
            ++index;
            check.onCheckStart(step);
            save(window, QStringLiteral("connection_%1_%2_running").arg(run.name).arg(index));
            check.onCheckComplete(step, result);
            save(window, QStringLiteral("connection_%1_%2_done").arg(run.name).arg(index));
        }
        check.onCheckEnd(run.steps.back().second);
        save(window, QStringLiteral("connection_%1_end").arg(run.name));
    }

    // The fallback mode is on: the run waits for its reset.
    Settings::shared().setUseFallbackApi(true);
    check.resetView();
    save(window, QStringLiteral("connection_fallback_mode"));
    Settings::shared().setUseFallbackApi(false);
}
