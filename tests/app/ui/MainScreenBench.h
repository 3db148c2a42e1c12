#pragma once

// What the tests and the pictures of the main screen through a real connect share.

#include "app/connection/SimulatedUdpNetwork.h"
#include "app/core/connection/Ikev2Ping.h"
#include "app/ui/popover/MainContainerViewController.h"
#include "app/ui/popover/MainViewController.h"
#include "support/DelegateBench.h"

#include <gtest/gtest.h>
#include <memory>

// The tray item: the container is the popover's content, so a new choice reaches it.
struct ContainerStatusbar final : QuietStatusbar {
    bool canShowPopover() const override { return true; }

    MainContainerViewController *container = nullptr;
};

// The main screen in the popover's container over the real delegate: the fake service, a
// keyring in memory, the simulated tunnel with its profile added, and probes answered by a
// simulated network (an address answers once told to). A fixture takes it in beside
// ::testing::Test.
class MainScreenBench : protected DelegateBench {
protected:
    void setUpMainScreen() {
        ASSERT_TRUE(setUpBench());
        UserDefaults::standard().set(true, "trackingConsentStepFinished");
        service.v1().status["required_client_versions"]["mac_7"] = "0.0.1";
        StoredSession::storeInKeychain();
    }

    void tearDownMainScreen() {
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
        startApp(std::move(services));
        ASSERT_TRUE(installProfile());
        ASSERT_TRUE(waitFor([&] { return launched() && signedIn(); }));
        container = std::make_unique<MainContainerViewController>(screenModels());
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
    std::unique_ptr<MainContainerViewController> container;
};
