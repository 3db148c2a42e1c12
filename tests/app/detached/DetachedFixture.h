#pragma once

// A signed-in service facade against the fake service, a settings store in a private home,
// and, for the tests that need it, the program itself, whose models the window reaches it by:
// the host records what the program was asked where the program passes it on.

#include "FakeService.h"
#include "api/client/MarrowvaneApi.h"
#include "app/core/location/LocationCatalogue.h"
#include "app/core/settings/Settings.h"
#include "app/tracking/UsageAnalytics.h"
#include "app/ui/locations/LocationRows.h"
#include "platform/bundle/AppLocale.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "support/DelegateBench.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The analytics seam, hearing what the window and its panes report.
struct RecordingAnalytics final : UsageAnalytics {
    using UsageAnalytics::UsageAnalytics;
    void sendObjectClicked(ObjectClickedSource source) override { clicks.push_back(source); }
    void sendServerFull(ConnectionType type, ConnectionSource source) override {
        serverFull.push_back({type, source});
    }
    void sendConnectionAttempt(ConnectionType type, ConnectionSource source) override {
        attempts.push_back({type, source});
    }
    void sendFeatureToggled(TrackingFeature feature, bool on) override {
        features.emplace_back(feature, on);
    }

    std::vector<ListClickSource> clicks;
    std::vector<ConnectionTrackingInfo> serverFull;
    std::vector<ConnectionTrackingInfo> attempts;
    std::vector<std::pair<TrackingFeature, bool>> features;
};

// The tray item: the panes the program asks the detached window to show.
struct RecordingStatusbar final : QuietStatusbar {
    void showDetached(ContextItemIdentifier pane) override { shownPanes.push_back(pane); }

    std::vector<ContextItemIdentifier> shownPanes;
};

// The lists' data over the fixture's own facade, and, once the program is launched, what its
// models pass on: the analytics, the tray item, and the connect requests, each location as the
// connection pipeline stores it in the delegate's settings the moment it takes the request.
struct RecordingHost final {
    MarrowvaneApi *apiFacade = nullptr;
    LocationCatalogue catalogue{[this] { return apiFacade; }};
    ScreenModels models;
    RecordingAnalytics *analytics = nullptr;
    RecordingStatusbar *statusbar = nullptr;
    std::vector<UILocation> connects;
};

// The lists read the shared settings, the fixture's own; the program launched for the models
// keeps the bench's, so that its connect requests are told apart from the lists' choices.
class DetachedFixture : public ::testing::Test, protected DelegateBench {
protected:
    DetachedFixture()
        : defaults(home.configDir() + "/Quorlin/settings.plist"), settings(defaults) {}

    void SetUp() override {
        AppLocale::setIdentifier(QStringLiteral("en_US"));
        ASSERT_TRUE(setUpBench());
        Settings::setShared(&settings);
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
        QObject::disconnect(m_connectRequests);
        tearDownBench();
        AppLocale::setIdentifier(std::nullopt);
    }

    // Launches the program signed in with the stored token, and gives the host its models.
    void launchProgram() {
        StoredSession::storeInKeychain();
        AppDelegate::Services services = quietServices();
        services.makeStatusbar = [this](AppDelegate &) -> std::unique_ptr<StatusbarControl> {
            auto made = std::make_unique<RecordingStatusbar>();
            host.statusbar = made.get();
            return made;
        };
        m_seams = makeProgramSeams(*DelegateBench::defaults);
        auto recording = std::make_unique<RecordingAnalytics>(*DelegateBench::defaults);
        host.analytics = recording.get();
        m_seams->setAnalytics(std::move(recording));
        services.seams = m_seams.get();
        startApp(std::move(services));
        ASSERT_TRUE(waitFor([&] { return signedIn(); }));
        settle();
        Settings *programSettings = DelegateBench::settings.get();
        m_connectRequests =
            QObject::connect(&programSettings->locations(), &LocationStore::selectedLocationChanged,
                             [this, programSettings] {
                                 if (auto location = programSettings->selectedLocation()) {
                                     host.connects.push_back(*location);
                                 }
                             });
        host.models = screenModels();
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
    std::unique_ptr<MarrowvaneApi> api;
    RecordingHost host;

private:
    std::unique_ptr<AppSeams> m_seams;
    QMetaObject::Connection m_connectRequests;
};
