// Renders the settings window without a program behind it to PNG under the build folder
// (screenshots/, and screenshots@2x/ at 200 %): the General tab and the hidden debug switch.
// The tabs that show what a launched program knows (the Debug tab's log, the Connection tab's
// check) are drawn by ScreenshotsOfTheRunningProgramTest. Not compared pixel by pixel.

#include "app/ui/controls/AppFonts.h"
#include "app/ui/settings/GeneralSettingsViewController.h"
#include "app/ui/settings/SettingsTabViewController.h"
#include "app/ui/settings/SettingsWindowController.h"
#include "platform/defaults/UserDefaults.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>
#include <QPushButton>
#include <QTest>

namespace {

void saveSettings(QWidget &widget, const QString &name) {
    saveScreenshot(widget, QStringLiteral("settings_") + name);
}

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
    saveSettings(window, QStringLiteral("general"));
    tabs().generalTab()->appVersionDataLabel->click();
    QTest::qWait(20);
    saveSettings(window, QStringLiteral("general_debug_switched_on"));
}
