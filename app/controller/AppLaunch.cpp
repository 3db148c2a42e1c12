/*
 * Runs the start-up in stages that hand over through callbacks. Settings, logging, the updater and
 * the API facade come first; once the attribution request calls back, the status-bar item is made
 * and the stored token is tried; the first status reply then ends the launching activity, one of
 * those that hold back the first popover. The state it changes lives mostly in the delegate. The
 * callbacks it hands out hold a weak pointer to a flag of this object and do nothing once the
 * object is gone.
 */
#include "app/controller/AppLaunch.h"

#include "api/client/Keychain.h"
#include "api/client/MarrowvaneApi.h"
#include "app/controller/AppDelegate.h"
#include "app/controller/AppDelegateRules.h"
#include "app/controller/AppSeams.h"
#include "app/controller/AppSession.h"
#include "app/core/interfaces/AppAnalytics.h"
#include "app/core/interfaces/AttributionService.h"
#include "app/core/interfaces/BannerPresenter.h"
#include "app/core/interfaces/StatusbarControl.h"
#include "app/core/logging/LoggingSetup.h"
#include "app/core/rules/HotspotStatusHelper.h"
#include "app/core/settings/LoginItem.h"
#include "app/core/settings/Settings.h"
#include "app/core/support/AppEnvironment.h"
#include "app/core/support/MVConstants.h"
#include "platform/bundle/Bundle.h"
#include "platform/crash/CrashReporter.h"
#include "platform/defaults/UserDefaultKeys.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/updater/Updater.h"

// Logged under the delegate's name, which readers of the log and its checks look for.
static const Log appLaunchLog("AppDelegate");

using AppDelegateRules::localizedDescription;

AppLaunch::AppLaunch(AppDelegate &app) : m_app(app) {}

AppLaunch::~AppLaunch() {
    *m_alive = false;
    // The connection's context object is the settings, not this object, so Qt would not drop it
    // when this object goes. Without an updater it was never made, and this does nothing.
    QObject::disconnect(m_updatesConnection);
}

void AppLaunch::applicationDidFinishLaunching() {
    appLaunchLog.trace();
    Settings &settings = m_app.settings();
    UserDefaults &defaults = m_app.defaults();
    AppSeams &seams = m_app.seams();
    settings.registerDefaultValues();
    // Raised before anything tests it: a stored count of 1 becomes 2 here, and
    // updateStatusAtLaunch, which asks for more than 1, then reports an ordinary launch.
    defaults.set(defaults.integerForKey(rawValue(UserDefaultKeys::appLaunches)) + 1,
                 rawValue(UserDefaultKeys::appLaunches));
    // Keeps startUpGateOpen false until updateStatusAtLaunch takes the activity out again.
    m_app.insertActivity(AppActivity::launching);
    // Comes before the check for a set-aside file, so that its warning is written with logging in
    // place.
    setupLogging();
    // The settings start empty then, which looks like a first start: say why, once.
    if (const QString aside = defaults.setAsideFilePath(); !aside.isEmpty()) {
        appLaunchLog.warning("the settings started empty; the unreadable file is " + aside);
        m_app.setLastConnectionErrorMessage(AppDelegate::settingsSetAsideMessage());
    }

    if (Updater *updater = m_app.updater()) {
        updater->setFeedUrl(std::nullopt);
        // The provider asks feedUrlString at each call instead of keeping an answer, so a changed
        // beta choice counts from the next time the updater asks.
        updater->setFeedUrlProvider([this, alive = std::weak_ptr<bool>(m_alive)] {
            return alive.lock() ? feedUrlString() : std::nullopt;
        });
        updater->setAutomaticallyChecksForUpdates(settings.checkForUpdates());
        // The general settings tab changes the choice while the program runs.
        m_updatesConnection = QObject::connect(
            &settings, &Settings::preferenceChanged, &settings,
            [this, alive = std::weak_ptr<bool>(m_alive)](UserDefaultKeys key) {
                if (!alive.lock() || key != UserDefaultKeys::checkForUpdates) return;
                if (Updater *updater = m_app.updater()) {
                    updater->setAutomaticallyChecksForUpdates(m_app.settings().checkForUpdates());
                }
            });
    }

    // Legacy credentials are migrated only when no token item is found; an item that holds just
    // the placeholder counts as found and is left alone.
    m_app.whenSecretsLoaded([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.lock()) return;
        if (!Keychain::getLoginData(MVConstants::keychainTokenService())) {
            m_app.settings().migrateLegacyCredentials();
        }
    });

    const AppEnvironment environment = settings.environment();
    seams.analytics().start(environment);
    seams.analytics().consumeInstallerData();
    if (defaults.boolForKey(rawValue(UserDefaultKeys::clientFirstStart))) LoginItem::add();
    checkForUpdateOnFirstStart();
    if (CrashReporter *reporter = m_app.m_services.crashReporter) reporter->start();

    auto api = std::make_unique<MarrowvaneApi>(
        ApiVersion::v1, MVConstants::consumerKey(), MVConstants::consumerSecret(),
        MVConstants::partnersId, settings.clientIdentifier(), MVConstants::keychainTokenService(),
        MVConstants::filterIds(), MVConstants::apiUrls());
    api->setEnvironment(apiEnvironment(environment));
    api->setUseFallbackIp(settings.useFallbackApi());
    // The facade gets its environment and fallback choice before it moves into the delegate, and
    // it must be there before the next two calls, since api() answers null until then. The
    // delegate keeps the ownership; the settings and the analytics get a plain pointer.
    m_app.m_api = std::move(api);
    settings.setApi(m_app.api());
    seams.analytics().setApi(m_app.api());

    // The rest of the launch hangs on this callback: without it there is no status-bar item, no
    // login and no end of the launching activity.
    seams.attribution().request(AppDelegate::attributionTimeout,
                                [this, alive = std::weak_ptr<bool>(m_alive)] {
                                    if (alive.lock()) launchContinuation();
                                });
    seams.analytics().removeObsoleteHotspotCounters();
}

void AppLaunch::launchContinuation() {
    appLaunchLog.trace();
    AppAnalytics &analytics = m_app.seams().analytics();
    analytics.identify();
    if (analytics.appWasUpdated()) analytics.sendAppUpdated();
    // Made before the login, because showPopoverAfterLaunch returns at once without a status-bar
    // item.
    m_app.makeStatusbar();
    m_app.whenSecretsLoaded([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock()) loginWithKeychainData();
    });
}

void AppLaunch::loginWithKeychainData() {
    appLaunchLog.trace();
    MarrowvaneApi *api = m_app.api();
    if (!api) return;
    // Stays on until updateStatusAtLaunch turns it off, on the way with a token as well as without
    // one.
    m_app.setInActivity(true, false);
    const auto item = Keychain::getLoginData(MVConstants::keychainTokenService());
    if (AppDelegateRules::isUsableToken(item)) {
        api->setToken(item->username, item->password,
                      [this, alive = std::weak_ptr<bool>(m_alive)](std::optional<User> user,
                                                                   std::optional<ApiError> error) {
                          if (alive.lock()) startUpCompletion(std::move(user), std::move(error));
                      });
        return;
    }
    // The launch finishes without the token and takes it up after the unlock.
    if (m_app.session().tokenLockedAway()) m_app.session().startWaitingForKeyring();
    // Reached without a usable token, whether it is locked away or the user is logged out; with
    // one, startUpCompletion makes this call after the service's reply.
    finishLaunch();
}

void AppLaunch::finishLaunch() {
    m_app.session().updateStatus(
        [this, alive = std::weak_ptr<bool>(m_alive)](const std::optional<Status> &status,
                                                     std::optional<ApiError> error) {
            if (!alive.lock()) return;
            // Looked at before the error is moved into updateStatusAtLaunch, which leaves nothing
            // reliable to test.
            if (AppDelegateRules::isUnreadableAnswer(status.has_value(), error)) {
                m_app.session().handleUnreadableAnswer();
            }
            updateStatusAtLaunch(std::move(error));
        });
    m_app.seams().banners().show(BannerZone::startup, {});
}

void AppLaunch::startUpCompletion(std::optional<User> user, std::optional<ApiError> error) {
    appLaunchLog.trace();
    AppSession &session = m_app.session();
    if (AppDelegateRules::isUnreadableAnswer(user.has_value(), error)) {
        session.handleUnreadableAnswer();
    }
    if (error) {
        // Acts on response errors alone; other kinds are just logged, and the launch goes on in
        // either case.
        if (const auto response = error->responseError()) session.handleDeviceRemoved(*response);
        appLaunchLog.error("API error on launch: " + localizedDescription(*error));
    }
    finishLaunch();
    if (user) {
        m_app.fetchDefaultFavoritesIfNeeded();
        const auto startUpLocation = m_app.settings().startUpDefaultNetwork();
        // An automatic connect needs both the setting and a stored location. With the setting on
        // but no location, the action for the current hotspot runs instead, as it does with the
        // setting off.
        if (m_app.settings().connectOnStartUp() && startUpLocation) {
            m_app.seams().analytics().sendAutomaticConnectionAttempt();
            m_app.performConnect(*startUpLocation, ConnectionInitiator::smartRule);
        } else {
            AppSeams &seams = m_app.seams();
            seams.wlanStatus().performCurrentHotspotAction(seams.hotspotActions());
        }
    }
    // Carries no completion of its own; ending the launch is left to the request that finishLaunch
    // made.
    session.updateStatus();
}

void AppLaunch::updateStatusAtLaunch(std::optional<ApiError> error) {
    appLaunchLog.trace();
    if (error) {
        if (const auto response = error->responseError()) {
            m_app.session().handleConnectionIssue(*response);
        }
        appLaunchLog.error("Cannot get status after launch: " + localizedDescription(*error));
    }
    UserDefaults &defaults = m_app.defaults();
    // The first-start flag wins over the count. With the flag set, the first-start event goes out;
    // without it, a count of 2 reports a launch and a count of 1 reports nothing.
    if (defaults.boolForKey(rawValue(UserDefaultKeys::clientFirstStart))) {
        // The flag is cleared in the event's callback, not here, so until that has run a later
        // launch still counts as a first start.
        m_app.settings().trackEventOrDelay(m_app.seams().analytics().clientFirstStartEvent(
            [this, alive = std::weak_ptr<bool>(m_alive)] {
                if (alive.lock())
                    m_app.defaults().set(false, rawValue(UserDefaultKeys::clientFirstStart));
            }));
    } else if (defaults.integerForKey(rawValue(UserDefaultKeys::appLaunches)) > 1) {
        m_app.seams().analytics().sendApplicationLaunched();
    }
    // Reached with or without an error, so a failed status request doesn't keep the popover back.
    m_app.removeActivity(AppActivity::launching);
    m_app.setInActivity(false, false);
}

void AppLaunch::showPopoverAfterLaunch() {
    StatusbarControl *statusbar = m_app.appStatusbar();
    if (!statusbar || statusbar->canShowPopover() || m_didFinishLaunching) return;
    // Returns before m_didFinishLaunching is set, so a later call can still open the popover once
    // the remaining activities have ended.
    if (!AppDelegateRules::startUpGateOpen(m_app.currentActivities())) return;
    // Set ahead of the status-bar calls, so that a call coming back here from them stops at the
    // check above.
    m_didFinishLaunching = true;
    statusbar->setCanShowPopover(true);
    statusbar->setStatusButtonEnabled(true);
    statusbar->showPopover();
}

void AppLaunch::setupLogging() {
    appLaunchLog.trace();
    m_app.m_logFileDir = LoggingSetup::setUp(m_app.memoryLog(), Bundle::identifier());
}

// Doesn't look at the first-start flag itself: a launch with an updater starts a background check
// whether or not it is the first.
void AppLaunch::checkForUpdateOnFirstStart() {
    Updater *updater = m_app.updater();
    if (!updater) return;
    updater->checkForUpdatesInBackground();
    appLaunchLog.debug("Started update check.");
}

std::optional<QString> AppLaunch::feedUrlString() const {
    appLaunchLog.trace();
    if (!m_app.settings().getBetaUpdates()) return std::nullopt;
    return MVConstants::updateFeedUrl();
}
