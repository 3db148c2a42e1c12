/*
 * Runs a ConnectionManager on simulated surroundings, so that a test decides probe replies, tunnel
 * statuses and random draws, and moves time by hand. SetUp shares the fakes before it builds the
 * manager and installs the profile; TearDown destroys the manager before it unshares them. The
 * manager's signals and service calls end up in small recorders that tests read and clear. After a
 * call on the manager or the simulated tunnel, a test runs settle or advance, which deliver queued
 * main-queue work and due timers in turn.
 */
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <deque>

#include "SimulatedUdpNetwork.h"
#include "api/client/Keychain.h"
#include "app/core/connection/ConnectionManager.h"
#include "app/core/settings/Settings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/Workspace.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/secretstore/InMemorySecretStore.h"
#include "support/ManualScheduler.h"
#include "support/SimulatedVpnManager.h"

// GoogleTest finds this overload by argument-dependent lookup in QString's own namespace, the
// global one, and so prints readable text when an expectation fails.
inline void PrintTo(const QString &text, std::ostream *out) {
    *out << '"' << text.toStdString() << '"';
}

// Records of what the manager signals and of the parts of the application it drives.
struct RecordingStatusIcon final {
    std::vector<StatusIconState> states;
};

struct RecordingScreens final {
    int popovers = 0;
    int updates = 0;
    // Empty until connectionIssueResolved is signalled, then false; a comparison with false
    // therefore also proves that the signal came.
    std::optional<bool> connectionIssue;
    int finishedInitializing = 0;
};

struct RecordingBanners final : BannerPresenter {
    void show(BannerZone zone, CloseCallback) override { zones.push_back(zone); }
    std::vector<BannerZone> zones;
};

struct RecordingAnalytics final : AnalyticsEventSink {
    void send(const ConnectionTrackingEvent &event) override { events.push_back(event); }
    std::vector<ConnectionTrackingEvent> events;
};

struct RecordingWorkspace final : Workspace {
    bool launchApplication(const QString &bundleIdentifier) override {
        launched.push_back(bundleIdentifier);
        return true;
    }
    std::vector<QString> launched;
};

// Counts the posts of one notification name.
class NotificationCount final {
public:
    explicit NotificationCount(const QString &name) {
        // The observer captures this object's address, so the destructor has to remove it. Posts
        // made before construction are not counted.
        m_id = NotificationCenter::defaultCenter().addObserver(
            name,
            [this](const Notification &notification) { objects.push_back(notification.object); });
    }
    ~NotificationCount() { NotificationCenter::defaultCenter().removeObserver(m_id); }
    int count() const { return static_cast<int>(objects.size()); }
    std::vector<QVariant> objects;

private:
    NotificationCenter::ObserverId m_id;
};

// What a request's completion heard.
struct CompletionLog {
    // The callback writes through this log's address, so the log must outlive the request. An
    // empty list means not called; one empty optional means called without an error.
    ConnectionCompletion completion() {
        return [this](std::optional<ConnectionError> error) { calls.push_back(error); };
    }
    std::vector<std::optional<ConnectionError>> calls;
};

// A connection manager on the simulated tunnel, the simulated probe network and manual time,
// with a token item in an in-memory keychain and the profile installed.
class ConnectionManagerTest : public ::testing::Test {
protected:
    static constexpr const char *kService = "com.quorlin.osx.token";

    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(folder.filePath("settings.plist"));
        settings = std::make_unique<Settings>(*defaults);
        Settings::setShared(settings.get());
        Scheduler::setShared(&scheduler);
        SystemVpnManager::setShared(&vpn);
        SecretStore::setShared(&secrets);
        Workspace::setShared(&workspace);
        Keychain::setPassword(kService, "access-token", "token-secret");
        Keychain::resetRequiresUserInteraction(kService);
        // Probes take up to a connect's start, the tunnel stays connecting until told.
        vpn.setStartScript({{SystemVpnStatus::connecting, 0}});
        makeManager();
        installProfile();
    }

    void TearDown() override {
        // The manager goes first, and settle runs what is still queued, while the shared services
        // are there to be used.
        manager.reset();
        settle();
        Workspace::setShared(nullptr);
        SecretStore::setShared(nullptr);
        SystemVpnManager::setShared(nullptr);
        Scheduler::setShared(nullptr);
        Settings::setShared(nullptr);
    }

    void makeManager() {
        ConnectionManager::Services services;
        services.banners = &banners;
        services.analytics = &analytics;
        services.workspace = &workspace;
        services.scheduler = &scheduler;
        // Hands out the scripted draws in order and then zeros, which leave a list unshuffled. A
        // draw must lie below the bound: 2 passes for a bound of 3, 3 fails.
        services.random = [this](quint32 upperBound) {
            quint32 draw = 0;
            if (!draws.empty()) {
                draw = draws.front();
                draws.pop_front();
            }
            EXPECT_LT(draw, upperBound);
            return draw;
        };
        services.makePing = [this] { return Ikev2Ping::make(network.maker(), scheduler); };
        manager = std::make_unique<ConnectionManager>(kService, services);
        QObject::connect(manager.get(), &ConnectionManager::statusIconStateChanged,
                         [this](StatusIconState state) { icon.states.push_back(state); });
        QObject::connect(manager.get(), &ConnectionManager::popoverRequested,
                         [this] { ++screens.popovers; });
        QObject::connect(manager.get(), &ConnectionManager::viewUpdateRequested,
                         [this] { ++screens.updates; });
        QObject::connect(manager.get(), &ConnectionManager::connectionIssueResolved,
                         [this] { screens.connectionIssue = false; });
        QObject::connect(manager.get(), &ConnectionManager::initialized,
                         [this] { ++screens.finishedInitializing; });
        // Lets the new manager finish the initialisation it has queued before a test looks at it.
        settle();
    }

    void installProfile() {
        bool done = false;
        manager->vpnConnection().createProfile([&](auto) { done = true; });
        settle();
        // A failed ASSERT leaves only this helper; its caller goes on.
        ASSERT_TRUE(done);
        ASSERT_TRUE(manager->vpnConnection().isProfileInstalled());
    }

    // Runs everything due now: queued main-queue work (which may queue more) and timers that
    // fall due at once.
    void settle() {
        // Work queued by a timer in one round is delivered in the next. The fixed number of rounds
        // ends the loop even if work keeps queuing more.
        for (int round = 0; round < 50; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (scheduler.nextDueIn() == 0.0) scheduler.advance(0);
        }
    }

    // Moves time on, stopping at every timer on the way so that main-queue work posted by
    // one timer runs before the next fires.
    void advance(double seconds) {
        const double target = scheduler.now() + seconds;
        settle();
        // The next timer is looked up again on each pass, so one set on the way counts too. With
        // timers at 0.2 and 0.5, advance(1) stops at both and then moves the last 0.5. A negative
        // value means that none is pending.
        while (scheduler.nextDueIn() >= 0 && scheduler.now() + scheduler.nextDueIn() <= target) {
            scheduler.advance(scheduler.nextDueIn());
            settle();
        }
        scheduler.advance(target - scheduler.now());
        settle();
    }

    static std::shared_ptr<ServerItem> server(
        const QString &name, const QString &ip, const QString &countryCode = "DE",
        LocationCategory category = LocationCategory::general) {
        return std::make_shared<ServerItem>(1, name, countryCode, QString("City of " + name),
                                            std::nullopt, ip, std::nullopt, false, std::nullopt,
                                            false, category);
    }

    // The address of the tunnel being started or up.
    QString tunnelServer() const {
        // Read from the saved profile, so it tells which server was configured last, not whether
        // its tunnel runs. Empty while nothing is configured.
        const auto &stored = vpn.storedProfile();
        if (!stored || !stored->protocolConfiguration) return {};
        return stored->protocolConfiguration->serverAddress;
    }

    static UILocation germany() {
        return UILocation{.kind = LocationType::country,
                          .name = "Germany",
                          .countryCode = "DE",
                          .category = LocationCategory::general};
    }

    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Settings> settings;
    // Declared before vpn and network, which take it when they are constructed.
    ManualScheduler scheduler;
    SimulatedVpnManager vpn{&scheduler};
    InMemorySecretStore secrets;
    SimulatedUdpNetwork network{scheduler};
    RecordingStatusIcon icon;
    RecordingScreens screens;
    RecordingBanners banners;
    RecordingAnalytics analytics;
    RecordingWorkspace workspace;
    std::deque<quint32> draws;
    std::unique_ptr<ConnectionManager> manager;
};
