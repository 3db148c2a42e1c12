#pragma once

#include <gtest/gtest.h>

#include "FakeService.h"
#include "api/model/Status.h"
#include "api/model/User.h"
#include "app/tracking/TrackingDefaults.h"
#include "app/tracking/TrackingGroups.h"
#include "app/tracking/UsageAnalytics.h"
#include "platform/analytics/HttpAnalyticsClient.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "support/ManualScheduler.h"
#include "support/TestHome.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <memory>

// How long a test waits for the loopback peers at most: a loaded machine or a sanitizer build
// makes TLS slow, and the wait ends as soon as its condition holds.
inline constexpr int kPatience = 20'000;

// The analytics of the program against the fake service's analytics proxy and attribution
// host: a fixed clock, a signed-in user on a paid plan, a status that places the caller in
// Berlin, and the program's facts fixed.
class TrackingFixture : public ::testing::Test {
protected:
    static QDateTime fixedNow() {
        return QDateTime(QDate(2019, 3, 4), QTime(5, 6, 7, 900), QTimeZone::utc());
    }

    void SetUp() override {
        ASSERT_TRUE(service.start());
        DeploymentSettings::setShared(service.deploymentSettings());
        defaults = std::make_unique<UserDefaults>(folder.filePath("settings.plist"));
        TrackingDefaults::reset();
        TrackingGroups::reset();

        status.apiVersion = "3.2";
        status.location = Location("198.51.100.7", "Germany", "DE", QString("Berlin"));
        user.username = "ada";
        user.subscription.product.id = 42;
        user.subscription.product.months = 12;
        user.subscription.product.plan.id = 7;
        user.subscription.product.plan.isFree = false;

        startAnalytics();
    }

    void TearDown() override {
        analytics.reset();
        TrackingGroups::reset();
        TrackingDefaults::reset();
        TrackingSources::shared() = TrackingSources::program();
        DeploymentSettings::setShared(DeploymentSettings());
    }

    // A launch of the program: the analytics of the live environment on the fixture's state.
    void startAnalytics() {
        analytics.reset();
        UsageAnalytics::Services services;
        services.scheduler = &scheduler;
        services.storageFolder = folder.filePath("analytics");
        services.installerFilePath = folder.filePath("cache/click.data");
        services.clock = [this] { return now; };
        analytics = std::make_unique<UsageAnalytics>(*defaults, services);
        TrackingSources &sources = TrackingSources::shared();
        sources.buildNumber = "512";
        sources.shortVersion = "7.1.0";
        sources.regionCode = "DE";
        sources.osVersion = "Debian GNU/Linux 12 (bookworm)";
        sources.currentStatus = [this]() -> const Status * {
            return withStatus ? &status : nullptr;
        };
        sources.currentUser = [this]() -> const User * { return signedIn ? &user : nullptr; };
        analytics->start(AppEnvironment::live);
    }

    // Sends what waits and waits until the proxy has it.
    void deliver() {
        bool done = false;
        analytics->flush([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }, kPatience));
    }

    QDateTime now = fixedNow();
    FakeService service;
    QTemporaryDir folder;
    ManualScheduler scheduler;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<UsageAnalytics> analytics;
    Status status;
    User user;
    bool withStatus = true;
    bool signedIn = true;
};
