// The main screen's chooser after the location window, as a user goes through it: the tray
// item opens the popover, the chooser's add item opens the window in its place, a country is
// starred and another chosen there, the window is closed and the tray item opens the popover
// again on the same main screen. The program's own status bar, popover window, container and
// detached window over the real delegate, the fake service and the simulated tunnel.

#include "app/ui/controls/LocationChooser.h"
#include "app/ui/detached/DetachedSplitViewController.h"
#include "app/ui/detached/DetachedWindowController.h"
#include "app/ui/locations/CountryListViewController.h"
#include "app/ui/locations/LocationRows.h"
#include "app/ui/popover/MainContainerViewController.h"
#include "app/ui/popover/MainViewController.h"
#include "app/ui/statusbar/Popover.h"
#include "app/ui/statusbar/Statusbar.h"
#include "platform/bundle/AppLocale.h"
#include "support/DelegateBench.h"
#include "tests/app/ui/TestStatusItem.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QLabel>
#include <QTest>

namespace {

class ChooserAfterTheWindow : public ::testing::Test, protected DelegateBench {
protected:
    void SetUp() override {
        AppLocale::setIdentifier(QStringLiteral("en_US"));
        ASSERT_TRUE(setUpBench());
        UserDefaults::standard().set(true, "trackingConsentStepFinished");
        service.v1().status["required_client_versions"]["mac_7"] = "0.0.1";
        StoredSession::storeInKeychain();
    }

    void TearDown() override {
        tearDownBench();
        AppLocale::setIdentifier(std::nullopt);
    }

    // The launch with the program's status bar: a tray item the test clicks, the desktop's
    // popover window and the windows made as the composition root makes them.
    void launch() {
        AppDelegate::Services services = quietServices();
        services.makeStatusbar = [this](AppDelegate &app) -> std::unique_ptr<StatusbarControl> {
            auto ownedItem = std::make_unique<TestStatusItem>();
            item = ownedItem.get();
            const ScreenModels models = screenModels();
            auto made =
                std::make_unique<Statusbar>(std::function<QWidget *()>([models] {
                                                return new MainContainerViewController(models);
                                            }),
                                            std::move(ownedItem));
            made->setDetachedWindowFactory([models, &app] {
                return new DetachedWindowController(models, &app.locationCatalogue());
            });
            statusbar = made.get();
            return made;
        };
        startApp(std::move(services));
        ASSERT_TRUE(installProfile());
        ASSERT_TRUE(waitFor([&] { return launched() && signedIn() && statusbar; }));
        ASSERT_TRUE(waitFor([&] { return item->isEnabled() && statusbar->canShowPopover(); }));
    }

    MainViewController *mainScreen() const {
        auto *container =
            qobject_cast<MainContainerViewController *>(statusbar->mainPopover().content());
        return container ? qobject_cast<MainViewController *>(container->shownScreen()) : nullptr;
    }

    AdvancedCountrySelectionViewController *countryList() const {
        DetachedWindowController *window = statusbar->detachedContainer();
        if (!window) return nullptr;
        return qobject_cast<AdvancedCountrySelectionViewController *>(
            window->splitViewController()->cachedController(
                storyboardIdentifier(ContextItemIdentifier::countryList)));
    }

    static int rowOf(const LocationListViewController &list, const QString &name) {
        const LocationRows &rows = list.tableItems();
        for (std::size_t row = 0; row < rows.size(); ++row) {
            if (rows[row].location && rows[row].location->name() == name) return int(row);
        }
        return -1;
    }

    static void click(const LocationListViewController &list, const QString &name,
                      LocationColumn role) {
        const int row = rowOf(list, name);
        ASSERT_GE(row, 0) << name.toStdString();
        const QModelIndex index = list.model()->index(row, list.model()->columnOf(role));
        list.tableView()->scrollTo(index);
        QTest::mouseClick(list.tableView()->viewport(), Qt::LeftButton, {},
                          list.tableView()->visualRect(index).center());
    }

    // The menu's titles in order, one line: a separator is an empty title.
    static std::string titles(const QComboBox &chooser) {
        QStringList result;
        for (int i = 0; i < chooser.count(); ++i) result << chooser.itemText(i);
        return result.join(" | ").toStdString();
    }

    TestStatusItem *item = nullptr;
    Statusbar *statusbar = nullptr;
};

TEST_F(ChooserAfterTheWindow, TheSwitchConnectsToWhatTheUserChoseLastInTheWindow) {
    launch();
    // The launch may have opened the popover itself.
    if (!statusbar->isPopoverShown()) item->click();
    ASSERT_TRUE(statusbar->isPopoverShown());
    ASSERT_TRUE(waitFor([&] { return mainScreen() != nullptr; }));
    QPointer<MainViewController> screen = mainScreen();
    QComboBox &chooser = *screen->locationSelectionPopupButton();
    // The service's favourites, fetched at the first sign-in.
    ASSERT_EQ(titles(chooser),
              "Best location |  | Favorites | de-ber-01 | Downloading | Netherlands | Streaming | "
              "Netflix US |  | Add new favorite...");
    const std::size_t favouritesBefore = settings->favorites().size();

    // End goes to the add item: the window takes the popover's place.
    chooser.setFocus();
    QTest::keyClick(&chooser, Qt::Key_End);
    ASSERT_TRUE(statusbar->isDetachedWindowOpen());
    EXPECT_FALSE(statusbar->isPopoverShown());
    AdvancedCountrySelectionViewController *list = countryList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitFor([&] { return rowOf(*list, "United Kingdom") >= 0; }));

    click(*list, "Netherlands", LocationColumn::favorite);
    // The star refreshes the list; the row is chosen in the fresh one.
    ASSERT_TRUE(waitFor([&] {
        const int row = rowOf(*list, "Netherlands");
        return row >= 0 && favoriteStarImage(list->tableItems()[std::size_t(row)]) ==
                               QString("ic_favorite_filled_yellow");
    }));
    click(*list, "United Kingdom", LocationColumn::title);
    const std::optional<UILocation> chosen = settings->selectedLocation();
    ASSERT_TRUE(chosen.has_value());
    ASSERT_EQ(chosen->countryCode, "GB");
    ASSERT_EQ(settings->favorites().size(), favouritesBefore + 1);
    settle();

    // The user closes the window and clicks the tray item: the same screen, shown at once with
    // what was stored while it was hidden.
    statusbar->detachedContainer()->close();
    ASSERT_TRUE(waitFor([&] { return !statusbar->isDetachedWindowOpen(); }));
    item->click();
    ASSERT_TRUE(statusbar->isPopoverShown());
    ASSERT_EQ(mainScreen(), screen.data());
    EXPECT_EQ(titles(chooser),
              "Best location | United Kingdom |  | Favorites | de-ber-01 | Netherlands | "
              "Downloading | Netherlands | Streaming | Netflix US |  | Add new favorite...");
    EXPECT_EQ(chooser.currentText().toStdString(), "United Kingdom");
    EXPECT_EQ(screen->locationSelectionLabel()->text().toStdString(), "United Kingdom");

    // The switch asks for what the user chose last, not what the chooser showed before.
    screen->connectionSwitch()->click();
    ASSERT_TRUE(waitFor([&] { return app->vpnConnection().connectionInfo().has_value(); }));
    const UILocation &requested = app->vpnConnection().connectionInfo()->location;
    EXPECT_EQ(requested, *chosen) << requested.displayName().toStdString();
    EXPECT_EQ(app->vpnConnection().connectionInfo()->initiator, ConnectionInitiator::user);
}

}  // namespace
