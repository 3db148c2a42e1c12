// The connect request behind a before-connect banner, through the real delegate against the
// fake service and the simulated tunnel: the connect waits for the banner and goes on only
// when it ended with "ok" or "timeout".
#include <gtest/gtest.h>

#include "FakeService.h"
#include "api/client/Keychain.h"
#include "api/client/MarrowvaneApi.h"
#include "app/common/Banners.h"
#include "app/core/delegate/AppDelegate.h"
#include "app/core/delegate/AppSeams.h"
#include "app/core/settings/Settings.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/runtime/Scheduler.h"
#include "platform/secretstore/InMemorySecretStore.h"
#include "platform/vpn/SimulatedVpnManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

namespace {

const QString kService = "com.quorlin.osx.token";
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

class BeforeConnectBannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.start());
        DeploymentSettings::setShared(service.deploymentSettings());
        defaults = std::make_unique<UserDefaults>(folder.filePath("settings.plist"));
        settings = std::make_unique<Settings>(*defaults);
        Settings::setShared(settings.get());
        Scheduler::setShared(&scheduler);
        SecretStore::setShared(&secrets);
        SystemVpnManager::setShared(&vpn);
        FakeApiV1::Token token;
        token.token = "tok-1";
        token.secret = "sec-1";
        token.username = FakeApiV1::kUsername;
        service.v1().tokens["tok-1"] = token;
        service.v1().account().planFeatureIds.push_back(kCheckBannerBeforeConnect);
        Keychain::setPassword(kService, "tok-1", "sec-1");

        seams = std::make_unique<AppSeams>(*defaults);
        auto held = std::make_unique<HeldBanners>();
        banners = held.get();
        seams->setBanners(std::move(held));
        AppDelegate::Services services;
        services.settings = settings.get();
        services.defaults = defaults.get();
        services.scheduler = &scheduler;
        services.seams = seams.get();
        services.quit = [] {};
        services.charonReachable = [] { return true; };
        services.connection.scheduler = &scheduler;
        app = std::make_unique<AppDelegate>(std::move(services));
        app->applicationDidFinishLaunching();
        ASSERT_TRUE(waitFor([&] { return app->api()->currentUser().has_value(); }));
        bool created = false;
        app->vpnConnection().vpnConnection().createProfile([&](auto) { created = true; });
        ASSERT_TRUE(waitFor([&] { return created; }));
    }

    void TearDown() override {
        for (int round = 0; round < 40; ++round) {
            settle();
            QThread::msleep(5);
        }
        app.reset();
        settle();
        SystemVpnManager::setShared(nullptr);
        SecretStore::setShared(nullptr);
        Scheduler::setShared(nullptr);
        Settings::setShared(nullptr);
        DeploymentSettings::setShared(DeploymentSettings());
    }

    bool waitFor(const std::function<bool()> &done, int milliseconds = 15000) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > milliseconds) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QCoreApplication::sendPostedEvents();
            if (scheduler.nextDueIn() == 0.0) scheduler.advance(0);
            QThread::msleep(2);
        }
        return true;
    }

    void settle() {
        for (int round = 0; round < 50; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (scheduler.nextDueIn() == 0.0) scheduler.advance(0);
        }
    }

    FakeService service;
    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Settings> settings;
    ManualScheduler scheduler;
    InMemorySecretStore secrets;
    SimulatedVpnManager vpn;
    std::unique_ptr<AppSeams> seams;
    HeldBanners *banners = nullptr;
    std::unique_ptr<AppDelegate> app;
};

TEST_F(BeforeConnectBannerTest, TheConnectWaitsAndGoesOnOnlyForOkOrTimeout) {
    const UILocation server{.id = 7,
                            .kind = LocationType::server,
                            .name = "Frankfurt 7",
                            .ip = "10.9.0.7",
                            .countryCode = "DE",
                            .category = LocationCategory::general};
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

}  // namespace
