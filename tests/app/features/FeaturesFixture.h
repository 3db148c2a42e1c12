#pragma once

// The real application delegate signed in to the fake service with a stored token, over
// settings in a private folder and the simulated tunnel.

#include "FakeService.h"
#include "api/client/Keychain.h"
#include "api/client/MarrowvaneApi.h"
#include "app/core/delegate/AppDelegate.h"
#include "app/core/delegate/StatusbarControl.h"
#include "app/core/settings/Settings.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/runtime/Scheduler.h"
#include "platform/secretstore/InMemorySecretStore.h"
#include "platform/updater/RecordingUpdater.h"
#include "platform/vpn/SimulatedVpnManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>

class FeaturesFixture : public ::testing::Test {
protected:
    struct QuietStatusbar final : StatusbarControl {
        bool canShowPopover() const override { return false; }
        void setCanShowPopover(bool) override {}
        void setStatusButtonEnabled(bool) override {}
        void showPopover() override {}
        bool isDetachedWindowOpen() const override { return false; }
        void showSettings(int) override {}
        void updateView() override {}
        void bringToFront() override {}
        void setStatusIconState(StatusIconState) override {}
    };

    void SetUp() override {
        ASSERT_TRUE(service.start());
        DeploymentSettings deployment = service.deploymentSettings();
        deployment.attributionBaseUrl = "https://" + service.apiHost();
        DeploymentSettings::setShared(deployment);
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
    }

    void TearDown() override {
        // Replies still on their way call into the API they were made by.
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

    // Launches signed in with the stored token and waits for the account.
    void launch() {
        Keychain::setPassword("com.quorlin.osx.token", "tok-1", "sec-1");
        AppDelegate::Services services;
        services.settings = settings.get();
        services.defaults = defaults.get();
        services.scheduler = &scheduler;
        services.updater = &updater;
        services.quit = [] {};
        services.charonReachable = [] { return true; };
        services.makeStatusbar = [](AppDelegate &) -> std::unique_ptr<StatusbarControl> {
            return std::make_unique<QuietStatusbar>();
        };
        services.connection.scheduler = &scheduler;
        app = std::make_unique<AppDelegate>(std::move(services));
        app->applicationDidFinishLaunching();
        ASSERT_TRUE(waitFor([&] { return app->api() && app->api()->currentUser().has_value(); }));
        settle();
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
    RecordingUpdater updater;
    std::unique_ptr<AppDelegate> app;
};
