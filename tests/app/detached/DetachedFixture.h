#pragma once

// A signed-in service facade against the fake service, a settings store in a private home,
// and a host that records what the detached window asks of the program.

#include "FakeService.h"
#include "api/client/MarrowvaneApi.h"
#include "app/core/location/LocationCatalogue.h"
#include "app/core/settings/Settings.h"
#include "app/ui/locations/DetachedContext.h"
#include "platform/bundle/AppLocale.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/secretstore/InMemorySecretStore.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class RecordingHost final {
public:
    // The window's context, reporting here; the host outlives every window made with it.
    DetachedContext context() {
        DetachedContext context;
        context.catalogue = &catalogue;
        context.checkApiError = [this](const std::optional<ApiError> &error,
                                       const std::function<void()> &then) {
            if (error) ++apiErrors;
            if (then) then();
        };
        context.performConnect = [this](const UILocation &location,
                                        ConnectionInitiator initiatedBy) {
            connects.push_back({location, initiatedBy});
        };
        context.sendObjectClicked = [this](ListClickSource source) { clicks.push_back(source); };
        context.sendServerFull = [this](ConnectionTrackingInfo info) {
            serverFull.push_back(info);
        };
        context.sendConnectionAttempt = [this](ConnectionTrackingInfo info) {
            attempts.push_back(info);
        };
        context.featureToggled = [this](TrackingFeature feature, bool on) {
            features.emplace_back(feature, on);
        };
        context.addFavorite = [this] { ++addFavorites; };
        return context;
    }

    MarrowvaneApi *apiFacade = nullptr;
    LocationCatalogue catalogue{[this] { return apiFacade; }};
    int apiErrors = 0;
    std::vector<std::pair<UILocation, ConnectionInitiator>> connects;
    std::vector<ListClickSource> clicks;
    std::vector<ConnectionTrackingInfo> serverFull;
    std::vector<ConnectionTrackingInfo> attempts;
    std::vector<std::pair<TrackingFeature, bool>> features;
    int addFavorites = 0;
};

class DetachedFixture : public ::testing::Test {
protected:
    DetachedFixture()
        : defaults(home.configDir() + "/Quorlin/settings.plist"), settings(defaults) {}

    void SetUp() override {
        AppLocale::setIdentifier(QStringLiteral("en_US"));
        Settings::setShared(&settings);
        SecretStore::setShared(&store);
        ASSERT_TRUE(service.start());
        DeploymentSettings::setShared(service.deploymentSettings());
        const FakeApiV1 &v1 = service.v1();
        api = std::make_unique<MarrowvaneApi>(
            ApiVersion::v1, v1.consumerKey, v1.consumerSecret, 2, QUuid::createUuid(),
            "com.quorlin.osx.token", FilterIds{51, 44, 45, 50, 46, 47, 48, 49, 52},
            ApiUrl(service.apiHost(), service.apiHost(), service.apiHost(), service.apiHost()));
        bool done = false;
        api->login(FakeApiV1::kUsername, FakeApiV1::kPassword, false, false,
                   [&](auto, auto) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }, 15000));
        ASSERT_TRUE(api->currentUser().has_value());
        host.apiFacade = api.get();
    }

    void TearDown() override {
        DeploymentSettings::setShared(DeploymentSettings{});
        SecretStore::setShared(nullptr);
        Settings::setShared(nullptr);
        AppLocale::setIdentifier(std::nullopt);
    }

    CountryList countries(ServerProfile profile) {
        std::optional<CountryList> answer;
        bool done = false;
        api->getCountries(profile, std::nullopt, std::nullopt, [&](auto list, auto) {
            answer = list;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }, 15000));
        return answer.value_or(CountryList{});
    }

    ServerList servers(const QString &countryCode) {
        std::optional<ServerList> answer;
        bool done = false;
        api->getServers(countryCode, std::nullopt, std::nullopt, [&](auto list, auto) {
            answer = list;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }, 15000));
        return answer.value_or(ServerList{});
    }

    TestHome home;
    UserDefaults defaults;
    Settings settings;
    InMemorySecretStore store;
    FakeService service;
    std::unique_ptr<MarrowvaneApi> api;
    RecordingHost host;
};
