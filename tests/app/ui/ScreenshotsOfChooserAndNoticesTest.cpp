// Renders the main screen's location chooser (closed and open) and the profile, keyring,
// blocked-connection and connection-issue screens in each of their states to PNG under the
// build folder (screenshots/, and screenshots@2x/ at 200 %). For eyes, not compared pixel by pixel.

#include "app/controller/AppDelegate.h"
#include "app/core/settings/Settings.h"
#include "app/models/PreferencesModel.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/popover/AllowKeychainAccessViewController.h"
#include "app/ui/popover/ConnectionIssueViewController.h"
#include "app/ui/popover/InstallVpnProfileViewController.h"
#include "app/ui/popover/KillswitchViewController.h"
#include "app/ui/popover/MainContainerViewController.h"
#include "app/ui/popover/MainViewController.h"
#include "app/ui/popover/NoticeTexts.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/secretstore/InMemorySecretStore.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QTest>

namespace {

// Takes its pictures in three steps: put the state into the fixture's settings or secret store,
// hand a newly built screen to the container, and let QTest::qWait run the event loop so it is
// laid out before this helper saves it. A second state mostly means a second screen object,
// because the first was built from the earlier state. The open chooser list is the one picture
// taken of a window other than the container.
void saveChooserOrNotice(QWidget &widget, const QString &name) {
    saveScreenshot(widget, name);
}

// Member order matters: defaults needs the path from home, settings needs defaults, and
// preferences needs settings. The container comes last, so it is destroyed before all of them and
// before the secret store.
class ChooserAndNoticeScreenshots : public ::testing::Test {
protected:
    static void SetUpTestSuite() { AppFonts::load(); }
    ChooserAndNoticeScreenshots()
        : defaults(home.configDir() + "/Quorlin/settings.plist"),
          settings(defaults),
          preferences(settings),
          container(ScreenModels{}) {
        // Both shared pointers are set before the container is shown, so its screens find this
        // run's objects. They point at members and must be cleared before the fixture is gone.
        Settings::setShared(&settings);
        SecretStore::setShared(&secrets);
        container.show();
        QTest::qWait(50);
    }
    ~ChooserAndNoticeScreenshots() override {
        // The screens stop watching this run's settings while they are still the shared ones.
        container.hide();
        SecretStore::setShared(nullptr);
        Settings::setShared(nullptr);
    }

    TestHome home;
    UserDefaults defaults;
    Settings settings;
    PreferencesModel preferences;
    InMemorySecretStore secrets;
    MainContainerViewController container;
};

TEST_F(ChooserAndNoticeScreenshots, ChooserClosedAndOpen) {
    // This test has selected nothing and added no favourites yet, so this picture has to come
    // before the additions below.
    auto *best = new MainViewController(ScreenModels{.preferences = &preferences});
    container.showViewController(best, true);
    QTest::qWait(700);
    saveChooserOrNotice(container, "chooser_best_location");

    // The four favourites differ in what they fill in: a country with an icon, a server with an id
    // and address, a downloading country without an icon, and a country tied to a streaming
    // service.
    settings.addFavorite(UILocation{.kind = LocationType::country,
                                    .name = "Germany",
                                    .iconName = "DE",
                                    .countryCode = "DE",
                                    .category = LocationCategory::general});
    settings.addFavorite(UILocation{.id = 9002,
                                    .kind = LocationType::server,
                                    .name = "nl-lab-01",
                                    .ip = "10.77.1.1",
                                    .countryCode = "NL",
                                    .category = LocationCategory::general});
    settings.addFavorite(UILocation{.kind = LocationType::country,
                                    .name = "Switzerland",
                                    .countryCode = "CH",
                                    .category = LocationCategory::downloading});
    settings.addFavorite(UILocation{.kind = LocationType::country,
                                    .name = "United States",
                                    .serviceName = "Netflix",
                                    .serviceId = 12,
                                    .countryCode = "US",
                                    .category = LocationCategory::streaming});
    // Repeats the first favourite field by field, so the selection is also a favourite; change
    // both together.
    const UILocation chosen{.kind = LocationType::country,
                            .name = "Germany",
                            .iconName = "DE",
                            .countryCode = "DE",
                            .category = LocationCategory::general};
    settings.setSelectedLocation(chosen);
    auto *favourite = new MainViewController(ScreenModels{.preferences = &preferences});
    container.showViewController(favourite, true);
    QTest::qWait(700);
    saveChooserOrNotice(container, "chooser_favourite");

    QComboBox &popup = *favourite->locationSelectionPopupButton();
    popup.showPopup();
    QTest::qWait(200);
    // A combo box opens its list in a top-level window of its own, which a picture of the
    // container would miss.
    saveChooserOrNotice(*popup.view()->window(), "chooser_menu");
    popup.hidePopup();
}

TEST_F(ChooserAndNoticeScreenshots, ProfileAndKeyringScreens) {
    container.showViewController(new InstallVpnProfileViewController({}), true);
    QTest::qWait(50);
    saveChooserOrNotice(container, "install_vpn_profile");

    container.showViewController(new AllowKeychainAccessViewController({}), true);
    QTest::qWait(50);
    saveChooserOrNotice(container, "allow_keychain_access");

    // The fixture made this store the shared one, so the locked status must be set before the next
    // screen is built.
    secrets.setKeyringStatus(SecretOutcome::failure(SecretStatus::locked));
    container.showViewController(new AllowKeychainAccessViewController({}), true);
    QTest::qWait(50);
    saveChooserOrNotice(container, "allow_keychain_access_locked");
}

TEST_F(ChooserAndNoticeScreenshots, BlockedAndConnectionIssueScreens) {
    auto *blocked = new KillswitchViewController({});
    container.showViewController(blocked, true);
    QTest::qWait(50);
    saveChooserOrNotice(container, "killswitch_without_error");
    // No connection fails here: a sample error is put straight into the label of the screen
    // already shown, so the two pictures differ only in this text.
    blocked->descriptionLabel()->setText(
        NoticeTexts::killswitchDescription(NoticeTexts::killswitchDescriptionText(),
                                           QStringLiteral("The VPN server did not answer.")));
    QTest::qWait(50);
    saveChooserOrNotice(container, "killswitch_with_error");

    auto *issue = new ConnectionIssueViewController({});
    container.showViewController(issue, true);
    QTest::qWait(50);
    saveChooserOrNotice(container, "connection_issue");
    // What it says when something other than the service answered: connection_issue_unreadable,
    // from the delegate's own path (UserStepFlowTest).
}

}  // namespace
