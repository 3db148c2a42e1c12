// Renders the connection features page to PNG under the build folder (screenshots/), for
// eyes. Not compared pixel by pixel.
#include "FeaturesFixture.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/detached/DetachedSplitViewController.h"
#include "app/ui/detached/DetachedWindowController.h"
#include "app/ui/settings/FeaturesSettingsViewController.h"
#include "support/Screenshots.h"

#include <QDir>
#include <QTest>

namespace {

// The suffix is added here, so callers pass the bare picture name.
QString screenshotPath(const QString &name) {
    return screenshotFolder().filePath(name + QStringLiteral(".png"));
}

using FeaturesScreenshots = FeaturesFixture;

TEST_F(FeaturesScreenshots, ThePageSignedOutAndWithChosenFeatures) {
    AppFonts::load();
    {
        // The callback yields null because nothing has been launched at this point. The block
        // destroys the page before the settings change below.
        FeaturesSettingsViewController page(*settings, [] { return nullptr; });
        page.resize(765, 540);
        page.show();
        // Runs the event loop for 50 ms so the page is laid out before the grab.
        QTest::qWait(50);
        ASSERT_TRUE(page.grab().save(screenshotPath("features_signed_out"), "PNG"));
    }

    // Set before launch(), so the application starts with features 1 and 8 already active.
    settings->setActiveFeatures({1, 8});
    launch();
    {
        DetachedWindowController window(screenModels(), &app->locationCatalogue());
        window.resize(965, 540);
        window.show();
        // Selecting the side item brings up the page to be pictured.
        window.splitViewController()->sideViewController()->selectItem(
            ContextItemIdentifier::contentBlocker);
        QTest::qWait(50);
        ASSERT_TRUE(window.grab().save(screenshotPath("features_chosen"), "PNG"));
    }
}

}  // namespace
