// The tray item's menu and the popover's settings menu against the application's delegate,
// signed in at the fake service: both name the same action the same way, and a log-out takes
// the account and log-out items away from both.

#include "app/ui/popover/MainContainerViewController.h"
#include "app/ui/popover/MainMenu.h"
#include "app/ui/statusbar/Statusbar.h"
#include "support/DelegateBench.h"
#include "support/TestHome.h"
#include "tests/app/ui/TestPopover.h"
#include "tests/app/ui/TestStatusItem.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

namespace {

// The container reads the consent step from the program's standard defaults: they live in a
// home of this run's own, made before anything opens them.
const auto *privateHome = ::testing::AddGlobalTestEnvironment(new PrivateHomeEnvironment);

QAction *item(QMenu &menu, const QString &identifier) {
    for (QAction *action : menu.actions()) {
        if (action->objectName() == identifier) return action;
    }
    return nullptr;
}

class Menus : public ::testing::Test, protected DelegateBench {
protected:
    void SetUp() override {
        ASSERT_TRUE(setUpBench());
        UserDefaults::standard().set(true, "trackingConsentStepFinished");
        StoredSession::storeInKeychain();
        startApp(quietServices());
        ASSERT_TRUE(waitFor([&] { return launched() && signedIn(); }));
        trayMenu = std::make_unique<MainMenu>(screenModels());
        container = std::make_unique<MainContainerViewController>(screenModels());
        container->show();
    }

    void TearDown() override {
        trayMenu.reset();
        container.reset();
        tearDownBench();
    }

    // As the user opens it: the menu checks its items as it comes up.
    void open(QMenu &menu) {
        menu.popup(QPoint(10, 10));
        ASSERT_TRUE(waitFor([&] { return menu.isVisible(); }));
        menu.hide();
    }

    // The account and log-out items of a menu, enabled or not.
    std::vector<bool> sessionItemsEnabled(QMenu &menu) {
        std::vector<bool> enabled;
        for (const char *identifier : {"accountSettingsMenuItem", "logoutSettingsMenuItem"}) {
            QAction *action = item(menu, identifier);
            EXPECT_NE(action, nullptr) << identifier;
            enabled.push_back(action && action->isEnabled());
        }
        return enabled;
    }

    // What the user sees in a shown menu, in order: each title, "-" for a separator.
    static QStringList shownItems(const QMenu &menu) {
        QStringList items;
        for (const QAction *action : menu.actions()) {
            if (action->isVisible()) items << (action->isSeparator() ? "-" : action->text());
        }
        return items;
    }

    std::unique_ptr<MainMenu> trayMenu;
    std::unique_ptr<MainContainerViewController> container;
};

TEST_F(Menus, BothMenusNameEachActionTheSameWay) {
    QMenu &gear = *container->settingsMenu();
    open(*trayMenu);
    open(gear);
    int shared = 0;
    for (QAction *action : gear.actions()) {
        if (action->isSeparator()) continue;
        QAction *same = item(*trayMenu, action->objectName());
        ASSERT_NE(same, nullptr) << action->text().toStdString();
        EXPECT_EQ(same->text(), action->text());
        EXPECT_FALSE(action->text().contains("{appName}"));
        ++shared;
    }
    EXPECT_EQ(shared, 6);
    EXPECT_EQ(item(*trayMenu, "quitMenuItem")->text(), "Quit Quorlin");
}

TEST_F(Menus, GearAndTrayShowOneMenuTheTrayWithUpdatesAndFeedback) {
    // The tray gets its menu as the program hands it over: through the status bar's item.
    auto *item = new TestStatusItem();
    Statusbar statusbar(new QWidget(), std::unique_ptr<StatusItem>(item),
                        std::make_unique<TestPopover>());
    statusbar.setMenu(trayMenu.get());
    ASSERT_EQ(item->menu(), trayMenu.get());
    item->menu()->popup(QPoint(10, 10));
    ASSERT_TRUE(waitFor([&] { return trayMenu->isVisible(); }));
    const QStringList tray = shownItems(*trayMenu);
    trayMenu->hide();

    QTest::mouseClick(container->settingsButton(), Qt::LeftButton);
    QMenu &gear = *container->settingsMenu();
    ASSERT_TRUE(waitFor([&] { return gear.isVisible(); }));
    const QStringList gearItems = shownItems(gear);
    gear.hide();

    EXPECT_EQ(tray, QStringList({"Preferences...", "Account...", "Check for Updates...", "-", "FAQ",
                                 "Help", "Send Feedback...", "-", "Log out", "Quit Quorlin"}));
    EXPECT_EQ(gearItems, QStringList({"Preferences...", "Account...", "-", "FAQ", "Help", "-",
                                      "Log out", "Quit Quorlin"}));
}

TEST_F(Menus, LogOutFromTheTrayMenuTakesTheAccountItemsAwayFromBothMenus) {
    QMenu &gear = *container->settingsMenu();
    open(*trayMenu);
    open(gear);
    EXPECT_EQ(sessionItemsEnabled(*trayMenu), std::vector<bool>({true, true}));
    EXPECT_EQ(sessionItemsEnabled(gear), std::vector<bool>({true, true}));

    const auto logoutsBefore = service.requests().size();
    item(*trayMenu, "logoutSettingsMenuItem")->trigger();
    ASSERT_TRUE(waitFor([&] { return !signedIn(); }));
    settle();
    EXPECT_GT(service.requests().size(), logoutsBefore);
    // A tray host that kept the menu it was sent learns of the change without asking.
    EXPECT_EQ(sessionItemsEnabled(*trayMenu), std::vector<bool>({false, false}));
    open(*trayMenu);
    open(gear);
    EXPECT_EQ(sessionItemsEnabled(*trayMenu), std::vector<bool>({false, false}));
    EXPECT_EQ(sessionItemsEnabled(gear), std::vector<bool>({false, false}));
    // What needs no session stays.
    for (const char *identifier : {"preferencesMenuItem", "helpMenuItem", "quitMenuItem"}) {
        EXPECT_TRUE(item(*trayMenu, identifier)->isEnabled()) << identifier;
        EXPECT_TRUE(item(gear, identifier)->isEnabled()) << identifier;
    }
}

}  // namespace
