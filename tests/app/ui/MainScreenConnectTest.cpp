// The main screen through a real connect: the switch pressed on the screen, the delegate asking
// the fake service for the candidates, the probes answered by a simulated network and the
// tunnel played by the simulated system VPN. What the screen shows is what that path left.

#include "app/connection/SimulatedUdpNetwork.h"
#include "app/core/connection/Ikev2Ping.h"
#include "app/ui/popover/LocationChooser.h"
#include "app/ui/popover/MainContainerViewController.h"
#include "app/ui/popover/MainViewController.h"
#include "support/DelegateBench.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QLabel>
#include <QToolButton>

namespace {

// The tray item: the container is the popover's content, so a new choice reaches it.
struct ContainerStatusbar final : StatusbarControl {
    bool canShowPopover() const override { return true; }
    void setCanShowPopover(bool) override {}
    void setStatusButtonEnabled(bool) override {}
    void showPopover() override {}
    bool isDetachedWindowOpen() const override { return false; }
    void showSettings(int) override {}
    void updateView() override {
        if (container) container->updateView();
    }
    void bringToFront() override {}
    void setStatusIconState(StatusIconState) override {}

    MainContainerViewController *container = nullptr;
};

class MainScreenConnect : public ::testing::Test, protected DelegateBench {
protected:
    void SetUp() override {
        ASSERT_TRUE(setUpBench());
        UserDefaults::standard().set(true, "trackingConsentStepFinished");
        service.v1().status["required_client_versions"]["mac_7"] = "0.0.1";
        StoredSession::storeInKeychain();
    }

    void TearDown() override {
        container.reset();
        tearDownBench();
    }

    void launch() {
        AppDelegate::Services services = quietServices();
        services.makeStatusbar = [this](AppDelegate &) -> std::unique_ptr<StatusbarControl> {
            auto made = std::make_unique<ContainerStatusbar>();
            statusbar = made.get();
            return made;
        };
        services.connection.makePing = [this] {
            return Ikev2Ping::make(network.maker(), scheduler);
        };
        services.charonReachable = [this] { return charonReachable; };
        startApp(std::move(services));
        ASSERT_TRUE(installProfile());
        ASSERT_TRUE(waitFor([&] { return launched() && signedIn(); }));
        container = std::make_unique<MainContainerViewController>(app.get());
        statusbar->container = container.get();
        container->show();
        ASSERT_TRUE(waitFor([&] { return screen() != nullptr; }));
    }

    MainViewController *screen() const {
        return qobject_cast<MainViewController *>(container->shownScreen());
    }

    void pressSwitch() {
        ASSERT_NE(screen(), nullptr);
        screen()->connectionSwitch()->click();
    }

    ContainerStatusbar *statusbar = nullptr;
    SimulatedUdpNetwork network{scheduler};
    bool charonReachable = true;
    std::unique_ptr<MainContainerViewController> container;
};

TEST_F(MainScreenConnect, TheConnectedBoxShowsWhereTheTunnelLeads) {
    struct Case {
        const char *what;
        std::optional<UILocation> chosen;
        QString text;
        bool starShown;
    };
    const Case cases[] = {
        // The fake service's three emptiest servers; only Berlin answers the probe.
        {"the best location", std::nullopt, "Germany\nBerlin\n198.51.100.31", false},
        {"a chosen server", frankfurtServer(), "Germany\n10.9.0.7", true},
    };
    network.answer("198.51.100.31", 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        settings->setSelectedLocation(c.chosen.value_or(bestLocation()));
        if (c.chosen) settings->addFavorite(*c.chosen);
        launch();
        pressSwitch();
        ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::connected; }));
        settle();

        MainViewController &shown = *screen();
        EXPECT_TRUE(shown.locationContainer()->isVisible());
        EXPECT_EQ(shown.currentLocationTitleLabel()->text(), "Connected to:");
        EXPECT_EQ(shown.currentLocationLabel()->text(), c.text);
        EXPECT_FALSE(shown.currentLocationFlagImage()->pixmap().isNull());
        EXPECT_EQ(shown.currentLocationFavoriteButton()->isVisible(), c.starShown);
        EXPECT_EQ(shown.currentLocationFavoriteButton()->isChecked(), c.starShown);

        app->performDisconnect();
        ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::disconnected; }));
        container.reset();
        resetApp();
    }
}

TEST_F(MainScreenConnect, EveryLineOfAFailedConnectsErrorIsShown) {
    // The best location's candidates, as charon can't be reached: the one that answers the
    // probe and the others fail to start, the request ends with the tunnel stopped, and the
    // error says what to do.
    charonReachable = false;
    network.answer("198.51.100.31", 0);
    launch();
    vpn.setServiceAvailable(false);
    settle();
    app->setLastConnectionErrorMessage(std::nullopt);
    pressSwitch();
    ASSERT_TRUE(waitFor([&] { return app->lastConnectionErrorMessage().has_value(); }));
    settle();

    ASSERT_NE(screen(), nullptr) << screenName(*container->shownScreenKind()).toStdString();
    const QLabel &error = *screen()->protectionStatusDetail();
    EXPECT_EQ(error.text(), AppDelegate::charonUnreachableMessage());
    EXPECT_TRUE(error.isVisible());
    // Tall enough for every line the width wraps it into, and whole inside the screen.
    EXPECT_GE(error.height(), error.heightForWidth(error.width()));
    const QRect onScreen(error.mapTo(screen(), QPoint(0, 0)), error.size());
    EXPECT_TRUE(screen()->rect().contains(onScreen));
    // The switch gives way but stays above the location box.
    const ConnectionSwitch &button = *screen()->connectionSwitch();
    EXPECT_GE(button.y(), onScreen.bottom());
    EXPECT_GE(std::min(button.width(), button.height()), 140);
}

}  // namespace
