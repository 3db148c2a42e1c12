#pragma once

// What the tests of the real application delegate share: the fake service it signs in
// to, the process-wide objects it reaches (scheduler, secret store, system VPN, reachability,
// settings), a tray item that shows nothing, and the event pumping that drives it all on the
// manual scheduler. Header only: a test that includes it links the delegate's library and the
// fake service already.

#include "FakeService.h"
#include "ProgramSeams.h"
#include "api/client/Keychain.h"
#include "api/client/MarrowvaneApi.h"
#include "app/controller/AppDelegate.h"
#include "app/core/interfaces/StatusbarControl.h"
#include "app/core/location/UILocation.h"
#include "app/core/settings/Settings.h"
#include "app/core/support/MVConstants.h"
#include "app/models/AppModels.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/http/Reachability.h"
#include "platform/secretstore/InMemorySecretStore.h"
#include "support/ManualScheduler.h"
#include "support/RecordingUpdater.h"
#include "support/SimulatedVpnManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

// A tray item that shows nothing. One that keeps the popover flag answers what it was told
// last; the other always says the popover cannot show. A test's own tray item derives from it
// and overrides only what it watches.
struct QuietStatusbar : StatusbarControl {
    explicit QuietStatusbar(bool keepsPopoverFlag = false) : keepsPopoverFlag(keepsPopoverFlag) {}
    bool canShowPopover() const override { return keepsPopoverFlag && canShow; }
    void setCanShowPopover(bool value) override { canShow = value; }
    void setStatusButtonEnabled(bool) override {}
    void showPopover() override {}
    bool isDetachedWindowOpen() const override { return false; }
    void showSettings(int) override {}
    void bringToFront() override {}
    void setStatusIconState(StatusIconState) override {}

    const bool keepsPopoverFlag;
    bool canShow = false;
};

// Runs the event loop and the manual scheduler's due work until `done` holds; false when
// `milliseconds` pass first.
inline bool pumpUntil(ManualScheduler &scheduler, const std::function<bool()> &done,
                      int milliseconds = 15000) {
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

// Lets posted events, ready sockets and due work run for `rounds` rounds, pausing `pauseMs`
// after each so that other threads' work can land.
inline void pumpRounds(ManualScheduler &scheduler, int rounds = 50, int pauseMs = 0) {
    for (int round = 0; round < rounds; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (scheduler.nextDueIn() == 0.0) scheduler.advance(0);
        if (pauseMs > 0) QThread::msleep(static_cast<unsigned long>(pauseMs));
    }
}

// One server of the fake service, as the location a user picked.
inline UILocation frankfurtServer() {
    return UILocation{.id = 7,
                      .kind = LocationType::server,
                      .name = "Frankfurt 7",
                      .ip = "10.9.0.7",
                      .countryCode = "DE",
                      .category = LocationCategory::general};
}

// The fake service with the stored session every bench signs in with: the token the service
// knows for its account, and the same one written to the keyring.
struct StoredSession {
    static QString keychainService() { return MVConstants::keychainTokenService(); }
    static constexpr const char *token = "tok-1";
    static constexpr const char *secret = "sec-1";

    static void addTo(FakeService &service) {
        FakeApiV1::Token stored;
        stored.token = token;
        stored.secret = secret;
        stored.username = FakeApiV1::kUsername;
        service.v1().tokens[token] = stored;
    }
    static void storeInKeychain() { Keychain::setPassword(keychainService(), token, secret); }
};

// Where the delegate's settings live, on the bench below.
enum class DelegateBenchDefaults {
    // A file of the test's own; shared settings made over it.
    privateFile,
    // The process's standard defaults; shared settings made over them.
    standard,
    // The process's standard defaults, emptied, and the process's own shared settings.
    standardEmptied,
};

struct DelegateBenchOptions {
    DelegateBenchDefaults defaults = DelegateBenchDefaults::privateFile;
    // Shares a reachability that always answers yes.
    bool reachability = false;
    // The secret store to share; null shares the bench's store in memory.
    SecretStore *secretStore = nullptr;
    // The fake service knows the stored session's token (the keyring gets it only when
    // the test stores it).
    bool storedSession = true;
    // Changes to the deployment before it is shared (attribution already points at the
    // fake service, which has no such page).
    std::function<void(DeploymentSettings &)> adjustDeployment = nullptr;
};

// The fake service, the shared objects over it and the delegate under test. A fixture takes
// it in beside ::testing::Test, calls setUpBench() in its SetUp and tearDownBench() in its
// TearDown, and builds the delegate from quietServices() with what it changes.
class DelegateBench {
public:
    using Defaults = DelegateBenchDefaults;
    using Options = DelegateBenchOptions;

    // Starts the fake service with the stored session and shares the objects; false when the
    // service did not start.
    bool setUpBench(Options options = {}) {
        m_options = std::move(options);
        if (!service.start()) return false;
        DeploymentSettings deployment = service.deploymentSettings();
        deployment.attributionBaseUrl = "https://" + service.apiHost();
        if (m_options.adjustDeployment) m_options.adjustDeployment(deployment);
        DeploymentSettings::setShared(deployment);
        switch (m_options.defaults) {
            case Defaults::privateFile:
                defaults = std::make_unique<UserDefaults>(folder.filePath("settings.plist"));
                settings = std::make_unique<Settings>(*defaults);
                Settings::setShared(settings.get());
                break;
            case Defaults::standard:
                settings = std::make_unique<Settings>(UserDefaults::standard());
                Settings::setShared(settings.get());
                break;
            case Defaults::standardEmptied:
                UserDefaults::standard().removePersistentDomain();
                Settings::shared().registerDefaultValues();
                break;
        }
        Scheduler::setShared(&scheduler);
        SecretStore::setShared(m_options.secretStore ? m_options.secretStore : &secrets);
        SystemVpnManager::setShared(&vpn);
        if (m_options.reachability) Reachability::setShared(&reachability);
        if (m_options.storedSession) StoredSession::addTo(service);
        return true;
    }

    // Lets the replies still on their way in, ends the delegate and puts the shared objects
    // back.
    void tearDownBench() {
        resetApp();
        if (m_options.reachability) Reachability::setShared(nullptr);
        SystemVpnManager::setShared(nullptr);
        SecretStore::setShared(nullptr);
        Scheduler::setShared(nullptr);
        if (m_options.defaults == Defaults::standardEmptied) {
            Settings::shared().setApi(nullptr);
        } else {
            Settings::setShared(nullptr);
        }
        DeploymentSettings::setShared(DeploymentSettings());
    }

    // Replies still on their way, and their decoding on the worker thread, call into the API
    // they were made by: they are let in before the delegate and its API go.
    void resetApp() {
        drainReplies();
        app.reset();
        settle();
        models.reset();
    }

    void drainReplies() {
        for (int round = 0; round < 40; ++round) {
            settle();
            QThread::msleep(5);
        }
    }

    // The launch as the program does it, with the bench's objects and a tray item that shows
    // nothing; the settings and defaults are left to the process's own where the bench uses
    // the emptied standard ones.
    AppDelegate::Services quietServices() {
        AppDelegate::Services services;
        if (m_options.defaults != Defaults::standardEmptied) {
            services.settings = settings.get();
            services.defaults = defaults ? defaults.get() : &UserDefaults::standard();
        }
        services.scheduler = &scheduler;
        services.updater = &updater;
        services.quit = [] {};
        services.makeStatusbar = [](AppDelegate &) -> std::unique_ptr<StatusbarControl> {
            return std::make_unique<QuietStatusbar>();
        };
        services.connection.scheduler = &scheduler;
        programSeams.push_back(makeProgramSeams(defaults ? *defaults : UserDefaults::standard()));
        services.seams = programSeams.back().get();
        return services;
    }

    // Makes the delegate and finishes its launch.
    void startApp(AppDelegate::Services services) {
        app = std::make_unique<AppDelegate>(std::move(services));
        app->applicationDidFinishLaunching();
    }

    // The screens' models over the delegate and the settings it was given, made as the
    // composition root makes them, on first use; they go after the delegate, which closes the
    // windows whose screens use them.
    ScreenModels screenModels() {
        if (!models) {
            models = std::make_shared<AppModels>(*app, settings ? *settings : Settings::shared());
        }
        return models->screens();
    }

    // What the launch is waited for with.
    bool launched() const {
        return app && !app->currentActivities().contains(AppActivity::launching);
    }
    bool signedIn() const { return app && app->api() && app->api()->currentUser().has_value(); }

    // The tunnel's profile, as an earlier run installed it.
    bool installProfile() {
        bool installed = false;
        app->vpnConnection().vpnConnection().createProfile([&](auto) { installed = true; });
        return waitFor([&] { return installed; });
    }

    bool waitFor(const std::function<bool()> &done, int milliseconds = 15000) {
        return pumpUntil(scheduler, done, milliseconds);
    }
    void settle() { pumpRounds(scheduler); }

    FakeService service;
    QTemporaryDir folder;
    // Null unless the defaults are in a private file.
    std::unique_ptr<UserDefaults> defaults;
    // Null where the process's own shared settings serve.
    std::unique_ptr<Settings> settings;
    ManualScheduler scheduler;
    InMemorySecretStore secrets;
    SimulatedVpnManager vpn;
    RecordingUpdater updater;
    FixedReachability reachability{true};
    // Each delegate's own, kept until the bench ends: they outlive every delegate.
    std::vector<std::unique_ptr<AppSeams>> programSeams;
    std::unique_ptr<AppDelegate> app;
    // Shared, whose deleter is made where the models are: a bench without screens links no
    // models.
    std::shared_ptr<AppModels> models;

private:
    Options m_options;
};
