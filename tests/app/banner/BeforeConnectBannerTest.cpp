// The connect request behind a before-connect banner, through the real delegate against the
// fake service and the simulated tunnel: the connect waits for the banner and goes on only
// when it ended with "ok" or "timeout".
#include <gtest/gtest.h>

#include "app/banner/Banners.h"
#include "app/banner/WebBanners.h"
#include "app/controller/AppSeams.h"
#include "support/DelegateBench.h"

#include <memory>

namespace {

constexpr int kCheckBannerBeforeConnect = 35;

// Keeps each banner open until the test ends it.
struct HeldBanners final : Banners {
    void show(BannerZone zone, CloseCallback onClose) override {
        shown.push_back(zone);
        if (zone == BannerZone::beforeConnect) waiting.push_back(std::move(onClose));
    }
    std::vector<BannerZone> shown;
    std::vector<CloseCallback> waiting;
};

class BeforeConnectBannerTest : public ::testing::Test, protected DelegateBench {
protected:
    void SetUp() override {
        ASSERT_TRUE(setUpBench());
        service.v1().account().planFeatureIds.push_back(kCheckBannerBeforeConnect);
        StoredSession::storeInKeychain();

        seams = makeProgramSeams(*defaults);
        seams->setBanners(makeBanners());
        AppDelegate::Services services = quietServices();
        services.updater = nullptr;
        services.makeStatusbar = nullptr;
        services.seams = seams.get();
        startApp(std::move(services));
        ASSERT_TRUE(waitFor([&] { return app->api()->currentUser().has_value(); }));
        ASSERT_TRUE(installProfile());
    }

    void TearDown() override { tearDownBench(); }

    virtual std::unique_ptr<BannerPresenter> makeBanners() {
        auto held = std::make_unique<HeldBanners>();
        banners = held.get();
        return held;
    }

    std::unique_ptr<AppSeams> seams;
    HeldBanners *banners = nullptr;
};

TEST_F(BeforeConnectBannerTest, TheConnectWaitsAndGoesOnOnlyForOkOrTimeout) {
    const UILocation server = frankfurtServer();
    struct Case {
        BannerCloseReason reason;
        bool connects;
    };
    const Case cases[] = {
        {BannerCloseReason::ok, true},       {BannerCloseReason::timeout, true},
        {BannerCloseReason::cancel, false},  {BannerCloseReason::convert, false},
        {BannerCloseReason::unknown, false},
    };
    for (const Case &c : cases) {
        const std::string what = rawValue(c.reason).toStdString();
        banners->waiting.clear();
        app->performConnect(server, ConnectionInitiator::user);
        ASSERT_TRUE(waitFor([&] { return banners->waiting.size() == 1; })) << what;
        // Held: nothing is started while the banner is open.
        settle();
        EXPECT_EQ(app->vpnStatus(), VpnConnectionStatus::disconnected) << what;

        banners->waiting.front()(c.reason);
        if (c.connects) {
            ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::connected; }))
                << what;
            app->performDisconnect();
            ASSERT_TRUE(waitFor([&] {
                return app->vpnStatus() == VpnConnectionStatus::disconnected;
            })) << what;
        } else {
            settle();
            EXPECT_EQ(app->vpnStatus(), VpnConnectionStatus::disconnected) << what;
        }
    }
}

// A location's candidates come from the service first; the banner holds them as it holds a
// single server.
TEST_F(BeforeConnectBannerTest, TheCandidatesOfALocationWaitForTheBannerToo) {
    const UILocation best{.kind = LocationType::smart, .category = LocationCategory::smart};
    for (const bool goesOn : {false, true}) {
        banners->waiting.clear();
        app->performConnect(best, ConnectionInitiator::user);
        ASSERT_TRUE(waitFor([&] { return banners->waiting.size() == 1; })) << goesOn;
        settle();
        EXPECT_EQ(app->vpnConnection().requestState(), ConnectionManager::RequestState::idle);

        banners->waiting.front()(goesOn ? BannerCloseReason::ok : BannerCloseReason::cancel);
        settle();
        EXPECT_EQ(app->vpnConnection().requestState() != ConnectionManager::RequestState::idle,
                  goesOn);
    }
}

// The banners as the program shows them, by a banner process of their own, here one that ends
// at once without a word, as a process that dies or a page that never loads does: the banner
// is given up with "timeout", and the connect to a single server the user asked for goes on
// rather than end without a word.
class BannerThatNeverShowsTest : public BeforeConnectBannerTest {
protected:
    std::unique_ptr<BannerPresenter> makeBanners() override {
        // The web engine would refuse root without its sandbox; this process never loads it.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        auto web = std::make_unique<WebBanners>(BannerServices{});
        web->setProgram("/bin/sh", {"-c", "exit 0"});
        return web;
    }
    void TearDown() override {
        BeforeConnectBannerTest::TearDown();
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    }
};

TEST_F(BannerThatNeverShowsTest, ASingleServerConnectGoesOnAfterItIsGivenUp) {
    app->performConnect(frankfurtServer(), ConnectionInitiator::user);
    EXPECT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::connected; }));
    app->performDisconnect();
    EXPECT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::disconnected; }));
}

}  // namespace
