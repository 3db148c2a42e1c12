#include "app/controller/AppDelegate.h"

#include "api/client/Keychain.h"
#include "api/client/MarrowvaneApi.h"
#include "app/controller/AppDelegateRules.h"
#include "app/controller/AppSeams.h"
#include "app/core/connection/ConnectPipeline.h"
#include "app/core/interfaces/AppAnalytics.h"
#include "app/core/interfaces/AttributionService.h"
#include "app/core/interfaces/BannerPresenter.h"
#include "app/core/interfaces/FeedbackPresenter.h"
#include "app/core/interfaces/PageOpener.h"
#include "app/core/interfaces/StatusbarControl.h"
#include "app/core/logging/LoggingSetup.h"
#include "app/core/rules/HotspotActionController.h"
#include "app/core/rules/HotspotStatusHelper.h"
#include "app/core/rules/NotificationDelegate.h"
#include "app/core/settings/LoginItem.h"
#include "app/core/settings/Settings.h"
#include "app/core/support/AppEnvironment.h"
#include "app/core/support/AppNotification.h"
#include "app/core/support/LocalizedString.h"
#include "app/core/support/MVConstants.h"
#include "platform/bundle/Bundle.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/crash/CrashReporter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/Scheduler.h"
#include "platform/secretstore/SecretStore.h"
#include "platform/updater/Updater.h"
#include "platform/vpn/SystemVpnManager.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>

static const Log logger("AppDelegate");

namespace {

const QString tokenService = MVConstants::keychainTokenService();

QString key(const char *name) {
    return QString::fromLatin1(name);
}

// The description an error shows to people: a request's fixed text, else what the error says.
QString localizedDescription(const ApiError &error) {
    if (const auto response = error.responseError()) return response->localizedDescription();
    return error.description();
}

}  // namespace

AppDelegate::AppDelegate(Services services) : m_services(std::move(services)) {
    if (!m_services.seams) {
        m_ownSeams = std::make_unique<AppSeams>(defaults());
        m_seams = m_ownSeams.get();
    } else {
        m_seams = m_services.seams;
    }
    ConnectionManagerServices connection = m_services.connection;
    connection.banners = &m_seams->banners();
    connection.analytics = &m_seams->analytics();
    if (!connection.scheduler) connection.scheduler = m_services.scheduler;
    m_vpnConnection = std::make_unique<ConnectionManager>(tokenService, std::move(connection));
    ConnectPipeline::Services pipeline;
    pipeline.api = [this] { return m_api.get(); };
    pipeline.settings = m_services.settings;
    pipeline.banners = &m_seams->banners();
    pipeline.analytics = &m_seams->analytics();
    m_connectPipeline = std::make_unique<ConnectPipeline>(
        *m_vpnConnection, std::move(pipeline),
        [this](ConnectPipeline::Failure failure, const std::optional<ApiError> &error) {
            connectRequestFailed(failure == ConnectPipeline::Failure::noServers, error);
        },
        [this](std::optional<ConnectionError> error) { onConnectCompletion(error); });
    connect(m_vpnConnection.get(), &ConnectionManager::showVpnProfileInstallViewChanged, this,
            &AppDelegate::showVpnProfileInstallViewChanged);
    connect(m_vpnConnection.get(), &ConnectionManager::showKeychainAccessViewChanged, this,
            &AppDelegate::showKeychainAccessViewChanged);
    connect(m_vpnConnection.get(), &ConnectionManager::vpnStatusChanged, this,
            &AppDelegate::vpnStatusChanged);
    connect(m_vpnConnection.get(), &ConnectionManager::connectedDateChanged, this,
            &AppDelegate::connectedDateChanged);
    connect(m_vpnConnection.get(), &ConnectionManager::vpnStatusReported, this,
            &AppDelegate::tunnelStatusDidChange);
    connect(m_vpnConnection.get(), &ConnectionManager::popoverRequested, this,
            &AppDelegate::showPopover);
    connect(m_vpnConnection.get(), &ConnectionManager::viewUpdateRequested, this,
            &AppDelegate::updateView);
    connect(m_vpnConnection.get(), &ConnectionManager::connectionIssueResolved, this,
            [this] { setHasConnectionIssue(false); });
    connect(m_vpnConnection.get(), &ConnectionManager::initialized, this,
            &AppDelegate::vpnManagerDidFinishInitializing);
}

AppDelegate::~AppDelegate() {
    *m_alive = false;
    if (m_statusTimer) m_statusTimer->invalidate();
    if (m_api) settings().setApi(nullptr);
    if (m_api) m_seams->analytics().setApi(nullptr);
    if (m_updatesObserver) defaults().removeObserver(*m_updatesObserver);
}

Settings &AppDelegate::settings() const {
    return m_services.settings ? *m_services.settings : Settings::shared();
}

UserDefaults &AppDelegate::defaults() const {
    return m_services.defaults ? *m_services.defaults : UserDefaults::standard();
}

Scheduler &AppDelegate::scheduler() const {
    return m_services.scheduler ? *m_services.scheduler : Scheduler::shared();
}

void AppDelegate::whenSecretsLoaded(std::function<void()> work) {
    if (!m_services.whenSecretsLoaded) {
        work();
        return;
    }
    m_services.whenSecretsLoaded([alive = std::weak_ptr<bool>(m_alive), work = std::move(work)] {
        if (alive.lock()) work();
    });
}

// --- observable state ---------------------------------------------------------------------

void AppDelegate::setLastConnectionErrorMessage(const std::optional<QString> &message) {
    if (message == m_lastConnectionErrorMessage) return;
    m_lastConnectionErrorMessage = message;
    emit lastConnectionErrorMessageChanged();
}

void AppDelegate::setHasConnectionIssue(bool hasIssue) {
    if (hasIssue == m_hasConnectionIssue) return;
    m_hasConnectionIssue = hasIssue;
    emit hasConnectionIssueChanged(hasIssue);
    // The user tries again after the issue kept the stored account from signing in: sign in
    // with it now, rather than showing the log-in screen as if there were no account.
    if (!hasIssue && !m_currentActivities.contains(AppActivity::launching) &&
        !m_waitingForKeyring && m_api && !m_api->currentUser()) {
        signInWithStoredToken();
    }
}

void AppDelegate::setPendingLoginErrorMessage(const std::optional<QString> &message) {
    if (message == m_pendingLoginErrorMessage) return;
    m_pendingLoginErrorMessage = message;
    emit pendingLoginErrorMessageChanged();
}

std::optional<double> AppDelegate::statusTimerInterval() const {
    if (!m_statusTimer || !m_statusTimer->isValid()) return std::nullopt;
    return m_statusTimer->interval();
}

void AppDelegate::insertActivity(AppActivity activity) {
    if (!m_currentActivities.insert(activity).second) return;
    currentActivitiesDidChange();
}

void AppDelegate::removeActivity(AppActivity activity) {
    if (m_currentActivities.erase(activity) == 0) return;
    currentActivitiesDidChange();
}

void AppDelegate::currentActivitiesDidChange() {
    logger.verbose("current activities: " + appActivitiesDescription(m_currentActivities));
    emit currentActivitiesChanged();
    showPopoverAfterLaunch();
}

VpnConnectionStatus AppDelegate::vpnStatus() const {
    return m_vpnConnection->vpnStatus();
}

std::optional<QDateTime> AppDelegate::connectedDate() const {
    return m_vpnConnection->connectedDate();
}

void AppDelegate::tunnelStatusDidChange() {
    if (m_terminating && tunnelIsDown()) replyToApplicationShouldTerminate(true);
    checkCharon();
}

QString AppDelegate::charonUnreachableMessage() {
    return AppDelegateRules::connectErrorMessage() + QLatin1Char('\n') +
           localizedString("AppDelegateCharonUnreachableHint",
                           "The VPN service (strongSwan charon) can't be reached. Make sure it "
                           "is running and that your user is in the group allowed to open its "
                           "control socket, then log in again; the README says how.");
}

QString AppDelegate::settingsSetAsideMessage() {
    // Two lines of the main screen: the path goes to the log.
    return localizedString("AppDelegateSettingsSetAside",
                           "Your settings file could not be read and was set aside; Quorlin "
                           "started with its defaults.");
}

void AppDelegate::checkCharon() {
    const bool shown = m_lastConnectionErrorMessage == charonUnreachableMessage();
    if (vpnStatus() != VpnConnectionStatus::invalid) {
        if (shown) setLastConnectionErrorMessage(std::nullopt);
        return;
    }
    if (shown) return;
    // The tunnel layer's own verdict: a connect of our own here could hold the main thread.
    const SystemVpnManager *system = SystemVpnManager::shared();
    if (!system || system->isServiceReachable()) return;
    logger.error("charon's control socket can't be opened: " +
                 DeploymentSettings::shared().strongSwanViciSocket);
    setLastConnectionErrorMessage(charonUnreachableMessage());
}

// --- launch -------------------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching() {
    logger.trace();
    settings().registerDefaultValues();
    defaults().set(defaults().integerForKey(key("appLaunches")) + 1, key("appLaunches"));
    insertActivity(AppActivity::launching);
    setupLogging();
    // The settings start empty then, which looks like a first start: say why, once.
    if (const QString aside = defaults().setAsideFilePath(); !aside.isEmpty()) {
        logger.warning("the settings started empty; the unreadable file is " + aside);
        setLastConnectionErrorMessage(settingsSetAsideMessage());
    }

    if (Updater *updater = m_services.updater) {
        updater->setFeedUrl(std::nullopt);
        updater->setFeedUrlProvider([this, alive = std::weak_ptr<bool>(m_alive)] {
            return alive.lock() ? feedUrlString() : std::nullopt;
        });
        updater->setAutomaticallyChecksForUpdates(defaults().boolForKey(key("checkForUpdates")));
        // The general settings tab changes the choice while the program runs.
        m_updatesObserver = defaults().addObserver(
            key("checkForUpdates"),
            [this, alive = std::weak_ptr<bool>(m_alive)](const QString &, const QVariant &) {
                if (alive.lock() && m_services.updater) {
                    m_services.updater->setAutomaticallyChecksForUpdates(
                        defaults().boolForKey(key("checkForUpdates")));
                }
            });
    }

    whenSecretsLoaded([this] {
        if (!Keychain::getLoginData(tokenService)) settings().migrateLegacyCredentials();
    });

    const AppEnvironment environment = settings().environment();
    m_seams->analytics().start(environment);
    m_seams->analytics().consumeInstallerData();
    if (defaults().boolForKey(key("clientFirstStart"))) LoginItem::add();
    checkForUpdateOnFirstStart();
    if (m_services.crashReporter) m_services.crashReporter->start();

    m_api = std::make_unique<MarrowvaneApi>(ApiVersion::v1, MVConstants::consumerKey(),
                                            MVConstants::consumerSecret(), MVConstants::partnersId,
                                            settings().clientIdentifier(), tokenService,
                                            MVConstants::filterIds(), MVConstants::apiUrls());
    m_api->setEnvironment(apiEnvironment(environment));
    m_api->setUseFallbackIp(defaults().boolForKey(key("useFallbackApi")));
    settings().setApi(m_api.get());
    m_seams->analytics().setApi(m_api.get());

    m_seams->attribution().request(attributionTimeout,
                                   [this, alive = std::weak_ptr<bool>(m_alive)] {
                                       if (alive.lock()) launchContinuation();
                                   });
    m_seams->analytics().removeObsoleteHotspotCounters();
}

void AppDelegate::launchContinuation() {
    logger.trace();
    m_seams->analytics().identify();
    if (m_seams->analytics().appWasUpdated()) m_seams->analytics().sendAppUpdated();
    if (m_services.makeStatusbar) m_appStatusbar = m_services.makeStatusbar(*this);
    if (m_appStatusbar) {
        // The icon follows the connection manager's state from now on, starting with the
        // state it reached before the item existed.
        m_appStatusbar->setStatusIconState(m_vpnConnection->statusIconState());
        connect(m_vpnConnection.get(), &ConnectionManager::statusIconStateChanged, this,
                [this](StatusIconState state) { m_appStatusbar->setStatusIconState(state); });
        emit statusbarCreated();
    } else {
        logger.error("no status-bar item: the popover will not open");
    }
    whenSecretsLoaded([this] { loginWithKeychainData(); });
}

void AppDelegate::setInActivity(bool value, bool silent) {
    const bool changed = value != m_inActivity;
    m_inActivity = value;
    if (!changed || silent) return;
    NotificationCenter::defaultCenter().post(rawValue(AppNotification::inActivityChanged),
                                             QVariant::fromValue<QObject *>(this));
    emit inActivityChanged(value);
}

void AppDelegate::showPopoverAfterLaunch() {
    if (!m_appStatusbar || m_appStatusbar->canShowPopover() || m_didFinishLaunching) return;
    if (!AppDelegateRules::startUpGateOpen(m_currentActivities)) return;
    m_didFinishLaunching = true;
    m_appStatusbar->setCanShowPopover(true);
    m_appStatusbar->setStatusButtonEnabled(true);
    m_appStatusbar->showPopover();
}

void AppDelegate::setupLogging() {
    logger.trace();
    m_logFileDir = LoggingSetup::setUp(m_memoryLog, Bundle::identifier());
}

void AppDelegate::checkForUpdateOnFirstStart() {
    if (!m_services.updater) return;
    m_services.updater->checkForUpdatesInBackground();
    logger.debug("Started update check.");
}

QString AppDelegate::replaceAppNamePlaceholders(const QString &title) {
    QString result = title;
    return result.replace(MVConstants::appNamePlaceholder(), MVConstants::appName());
}

// --- session ------------------------------------------------------------------------------

bool AppDelegate::checkLoginData() {
    logger.trace();
    const auto item = Keychain::getLoginData(tokenService);
    const bool signedIn = m_api && m_api->currentUser();
    if (AppDelegateRules::hasSession(signedIn, item)) return true;
    // Without a user nothing may act, whatever the keyring holds; a user whose token is gone
    // is logged out.
    if (!signedIn) return false;
    setPendingLoginErrorMessage(
        localizedString("AppDelegateCheckLoginDataLastError",
                        "You have been logged out, because your authentication data could not "
                        "be found."));
    m_api->logout([this, alive = std::weak_ptr<bool>(m_alive)](std::optional<ApiError> error) {
        if (alive.lock()) performLogout(std::move(error));
    });
    return false;
}

void AppDelegate::performLogin(const QString &username, const QString &password, bool resetDevices,
                               bool qlImport, UserCompletion onCompletion) {
    logger.trace();
    if (!m_api) return;
    m_api->login(
        username, password, resetDevices, qlImport,
        [this, alive = std::weak_ptr<bool>(m_alive), onCompletion = std::move(onCompletion)](
            std::optional<User> user, std::optional<ApiError> error) {
            if (onCompletion) onCompletion(user, error);
            if (!alive.lock()) return;
            if (error) {
                if (const auto response = error->responseError()) {
                    handleConnectionIssue(*response);
                }
                logger.error("API login done with error: " + error->description());
                return;
            }
            updateStatus();
            fetchDefaultFavoritesIfNeeded();
            logger.debug("API login done: success");
        });
}

void AppDelegate::createUser(const QString &email, const QString &password,
                             ErrorCompletion onCompletion) {
    logger.trace();
    if (!m_api) return;
    m_api->createUser(email, password, std::move(onCompletion));
}

void AppDelegate::updateUser(UserCompletion onCompletion) {
    logger.trace();
    if (!m_api) return;
    m_api->getCurrentUser(std::move(onCompletion));
}

void AppDelegate::loginWithKeychainData() {
    logger.trace();
    if (!m_api) return;
    setInActivity(true, false);
    const auto item = Keychain::getLoginData(tokenService);
    if (AppDelegateRules::isUsableToken(item)) {
        m_api->setToken(item->username, item->password,
                        [this, alive = std::weak_ptr<bool>(m_alive)](
                            std::optional<User> user, std::optional<ApiError> error) {
                            if (alive.lock()) startUpCompletion(std::move(user), std::move(error));
                        });
        return;
    }
    // A locked keyring hides the account, it does not end it: no log-in screen, nothing
    // forgotten; the launch finishes without the token and takes it up after the unlock.
    if (tokenLockedAway()) {
        logger.warning("the keyring is locked: waiting for it to be unlocked");
        m_waitingForKeyring = true;
        m_vpnConnection->setShowKeychainAccessView(true);
        updateView();
        waitForKeyring();
    }
    updateStatus([this](const std::optional<Status> &status, std::optional<ApiError> error) {
        if (AppDelegateRules::isUnreadableAnswer(status.has_value(), error)) {
            handleUnreadableAnswer();
        }
        updateStatusAtLaunch(std::move(error));
    });
    m_seams->banners().show(BannerZone::startup, {});
}

bool AppDelegate::tokenLockedAway() const {
    // Only a lookup refused by the lock counts: our items show while the keyring is locked,
    // so a locked keyring without one is no account.
    return SecretStore::shared().find(SecretQuery{tokenService, std::nullopt}).outcome.status ==
           SecretStatus::locked;
}

void AppDelegate::waitForKeyring() {
    if (m_keyringRetryScheduled) return;
    m_keyringRetryScheduled = true;
    scheduler().after(keyringRetryInterval, [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.lock()) return;
        m_keyringRetryScheduled = false;
        retryKeyring();
    });
}

void AppDelegate::retryKeyring() {
    logger.trace();
    if (!m_waitingForKeyring || m_terminating) return;
    // Asking for the item makes the store read the keyring again after a failed read.
    Keychain::hasLoginData(tokenService);
    whenSecretsLoaded([this] {
        if (!m_waitingForKeyring) return;
        if (tokenLockedAway()) {
            waitForKeyring();
            return;
        }
        keyringUnlocked();
    });
}

void AppDelegate::keyringUnlocked() {
    logger.info("the keyring is unlocked");
    m_waitingForKeyring = false;
    m_vpnConnection->setShowKeychainAccessView(false);
    m_vpnConnection->setStatusIconState(StatusIconState::normal);
    signInWithStoredToken();
}

void AppDelegate::signInWithStoredToken() {
    logger.trace();
    const auto item = Keychain::getLoginData(tokenService);
    if (!m_api || m_signingIn || !AppDelegateRules::isUsableToken(item)) {
        updateView();
        return;
    }
    m_signingIn = true;
    setInActivity(true, false);
    m_api->setToken(item->username, item->password,
                    [this, alive = std::weak_ptr<bool>(m_alive)](std::optional<User> user,
                                                                 std::optional<ApiError> error) {
                        if (!alive.lock()) return;
                        m_signingIn = false;
                        if (AppDelegateRules::isUnreadableAnswer(user.has_value(), error)) {
                            handleUnreadableAnswer();
                        }
                        if (error) {
                            if (const auto response = error->responseError()) {
                                handleDeviceRemoved(*response);
                                handleConnectionIssue(*response);
                            }
                            logger.error("API error signing in with the stored token: " +
                                         localizedDescription(*error));
                        }
                        if (user) {
                            fetchDefaultFavoritesIfNeeded();
                            updateStatus();
                        }
                        setInActivity(false, false);
                        updateView();
                    });
}

void AppDelegate::handleUnreadableAnswer() {
    logger.warning("the service's answer could not be read");
    // Not a verdict on the account: whatever answered was not the service speaking its API.
    setLastConnectionErrorMessage(serviceUnreadableMessage());
    setHasConnectionIssue(true);
    if (!m_appStatusbar || m_appStatusbar->isDetachedWindowOpen()) return;
    m_appStatusbar->setCanShowPopover(true);
    m_appStatusbar->setStatusButtonEnabled(true);
    m_appStatusbar->showPopover();
}

QString AppDelegate::serviceUnreadableMessage() {
    return localizedString("AppDelegateServiceUnreadable",
                           "The service's answer could not be read; a network sign-in page or "
                           "a proxy may be in the way. Your account is kept: try again in a "
                           "moment.");
}

void AppDelegate::startUpCompletion(std::optional<User> user, std::optional<ApiError> error) {
    logger.trace();
    if (AppDelegateRules::isUnreadableAnswer(user.has_value(), error)) handleUnreadableAnswer();
    if (error) {
        if (const auto response = error->responseError()) handleDeviceRemoved(*response);
        logger.error("API error on launch: " + localizedDescription(*error));
    }
    updateStatus([this](const std::optional<Status> &status, std::optional<ApiError> statusError) {
        if (AppDelegateRules::isUnreadableAnswer(status.has_value(), statusError)) {
            handleUnreadableAnswer();
        }
        updateStatusAtLaunch(std::move(statusError));
    });
    m_seams->banners().show(BannerZone::startup, {});
    if (user) {
        fetchDefaultFavoritesIfNeeded();
        const auto startUpLocation = settings().startUpDefaultNetwork();
        if (defaults().boolForKey(key("connectOnStartUp")) && startUpLocation) {
            m_seams->analytics().sendAutomaticConnectionAttempt();
            performConnect(*startUpLocation, ConnectionInitiator::smartRule);
        } else {
            m_seams->wlanStatus().performCurrentHotspotAction(m_seams->hotspotActions());
        }
    }
    updateStatus();
}

void AppDelegate::updateStatusAtLaunch(std::optional<ApiError> error) {
    logger.trace();
    if (error) {
        if (const auto response = error->responseError()) handleConnectionIssue(*response);
        logger.error("Cannot get status after launch: " + localizedDescription(*error));
    }
    if (defaults().boolForKey(key("clientFirstStart"))) {
        settings().trackEventOrDelay(m_seams->analytics().clientFirstStartEvent(
            [this, alive = std::weak_ptr<bool>(m_alive)] {
                if (alive.lock()) defaults().set(false, key("clientFirstStart"));
            }));
    } else if (defaults().integerForKey(key("appLaunches")) > 1) {
        m_seams->analytics().sendApplicationLaunched();
    }
    removeActivity(AppActivity::launching);
    setInActivity(false, false);
}

void AppDelegate::updateStatus(StatusCompletion onCompletion) {
    logger.trace();
    if (!m_api) return;
    m_api->getStatus(
        [this, alive = std::weak_ptr<bool>(m_alive), onCompletion = std::move(onCompletion)](
            std::optional<Status> status, std::optional<ApiError> error) {
            if (!alive.lock()) return;
            statusCompletion(status, error);
            if (onCompletion) onCompletion(std::move(status), std::move(error));
        });
}

void AppDelegate::statusCompletion(const std::optional<Status> &status,
                                   const std::optional<ApiError> &error) {
    if (error) {
        if (const auto response = error->responseError()) handleDeviceRemoved(*response);
        logger.error("Could not get status: " + error->description());
    }
    if (!status) return;
    scheduleStatusTimer(AppDelegateRules::statusPollInterval(status->statusUpdateInterval));
    if (vpnStatus() == VpnConnectionStatus::connected) return;
    UILocation location;
    if (const auto &place = status->location) {
        location.ip = place->ip;
        location.countryCode = place->countryCode;
        location.city = place->city;
        location.latitude = place->latitude;
        location.longitude = place->longitude;
    }
    settings().setUserLocation(location);
}

void AppDelegate::scheduleStatusTimer(double interval) {
    if (m_statusTimer && m_statusTimer->isValid() && m_statusTimer->interval() == interval) return;
    if (m_statusTimer) m_statusTimer->invalidate();
    logger.debug(QString("status poll every %1 s").arg(interval));
    m_statusTimer = scheduler().scheduledTimer(
        interval, true, [this, alive = std::weak_ptr<bool>(m_alive)](Timer &) {
            if (alive.lock()) statusTimerCallback();
        });
}

void AppDelegate::statusTimerCallback() {
    logger.trace();
    updateStatus();
    reloadCurrentUser();
}

void AppDelegate::reloadCurrentUser() {
    logger.trace();
    if (!m_api || !m_api->currentUser()) return;
    m_api->getCurrentUser([this, alive = std::weak_ptr<bool>(m_alive)](
                              std::optional<User>, std::optional<ApiError> error) {
        if (!alive.lock()) return;
        if (!error) {
            updateView();
            return;
        }
        if (const auto response = error->responseError()) handleDeviceRemoved(*response);
        setPendingLoginErrorMessage(localizedDescription(*error));
    });
}

void AppDelegate::checkApiError(const std::optional<ApiError> &error,
                                const std::function<void()> &then) {
    logger.trace();
    if (error) {
        if (const auto response = error->responseError()) {
            handleConnectionIssue(*response);
            handleDeviceRemoved(*response);
            if (response->kind() == ResponseError::notFound) reloadCurrentUser();
        }
    }
    if (then) then();
}

void AppDelegate::applicationDidBecomeActive() {
    logger.trace();
    if (!m_reloadUser || !m_api) return;
    setInActivity(true, false);
    m_api->getCurrentUser(
        [this, alive = std::weak_ptr<bool>(m_alive)](std::optional<User>, std::optional<ApiError>) {
            if (!alive.lock()) return;
            m_reloadUser = false;
            setInActivity(false, false);
        });
}

void AppDelegate::applicationDidResignActive() {
    logger.trace();
}

void AppDelegate::handleDeviceRemoved(const ResponseError &error) {
    if (error.kind() != ResponseError::unauthorized) return;
    logger.trace();
    setPendingLoginErrorMessage(
        localizedString("AppDelegateDeviceLoggedOutError",
                        "You have been automatically logged out, as you've removed this device "
                        "from your account."));
    Keychain::deleteItem(tokenService);
    if (!m_api) return;
    m_api->logout(
        [this, alive = std::weak_ptr<bool>(m_alive)](std::optional<ApiError> logoutError) {
            if (alive.lock()) performLogout(std::move(logoutError));
        });
}

void AppDelegate::handleConnectionIssue(const ResponseError &error) {
    if (error.kind() != ResponseError::notReachable) return;
    logger.trace();
    setHasConnectionIssue(true);
    if (!m_appStatusbar || m_appStatusbar->isDetachedWindowOpen()) return;
    m_appStatusbar->setCanShowPopover(true);
    m_appStatusbar->setStatusButtonEnabled(true);
    m_appStatusbar->showPopover();
}

void AppDelegate::performLogout(std::optional<ApiError> error) {
    logger.trace();
    performDisconnect();
    settings().resetSettings();
    forgetSignupPasswords();
    if (error) {
        logger.error("API logout done with error: " + error->description());
    } else {
        logger.debug("API logout done: success");
    }
    if (m_appStatusbar) m_appStatusbar->showPopover();
}

void AppDelegate::forgetSignupPasswords() {
    settings().password1.reset();
    settings().password2.reset();
}

void AppDelegate::fetchDefaultFavoritesIfNeeded() {
    logger.trace();
    settings().favorites();
    if (!settings().internalFavorites().empty() || !m_api) return;
    m_api->getDefaultFavorites(
        [this, alive = std::weak_ptr<bool>(m_alive)](std::optional<LocationList> items,
                                                     std::optional<ApiError> error) {
            if (!alive.lock()) return;
            if (error) {
                if (const auto response = error->responseError()) handleConnectionIssue(*response);
            }
            if (!items) return;
            // Stored once for the whole reply: a long list must not freeze the interface.
            std::vector<UILocation> locations;
            locations.reserve(items->size());
            for (const auto &item : *items) {
                if (const auto country = std::dynamic_pointer_cast<Country>(item)) {
                    UILocation location{.id = country->id(),
                                        .kind = LocationType::country,
                                        .name = country->localizedCountryName(),
                                        .iconName = country->countryCode(),
                                        .serviceName = country->serviceName(),
                                        .serviceId = country->serviceId(),
                                        .countryCode = country->countryCode()};
                    switch (country->section()) {
                        case LocationSection::general:
                            location.category = LocationCategory::general;
                            break;
                        case LocationSection::downloading:
                            location.category = LocationCategory::downloading;
                            break;
                        case LocationSection::streaming:
                            location.category = LocationCategory::streaming;
                            break;
                        case LocationSection::privateIp:
                            location.category = LocationCategory::privateIp;
                            break;
                    }
                    locations.push_back(std::move(location));
                } else if (const auto server = std::dynamic_pointer_cast<Server>(item)) {
                    const auto &place = server->location();
                    UILocation location{.id = server->id(),
                                        .kind = LocationType::server,
                                        .name = server->name(),
                                        .ip = server->ip(),
                                        .category = LocationCategory::general};
                    if (place) {
                        location.countryCode = place->countrycode;
                        location.city = place->city;
                    }
                    locations.push_back(std::move(location));
                }
            }
            settings().addFavorites(locations);
        });
}

// --- connect, disconnect, termination -----------------------------------------------------

void AppDelegate::performConnect(const UILocation &location, ConnectionInitiator initiatedBy) {
    logger.trace();
    if (!checkLoginData()) return;
    setLastConnectionErrorMessage(std::nullopt);
    m_connectPipeline->connect(location, initiatedBy);
}

void AppDelegate::connectRequestFailed(bool noServers, const std::optional<ApiError> &error) {
    checkApiError(error, {});
    setLastConnectionErrorMessage(noServers ? AppDelegateRules::noServersErrorMessage()
                                            : AppDelegateRules::serverListErrorMessage());
}

void AppDelegate::onConnectCompletion(std::optional<ConnectionError> error) {
    logger.trace();
    if (!error) {
        setLastConnectionErrorMessage(std::nullopt);
        return;
    }
    const QString text = ConnectionManager::errorMessage(*error);
    logger.error("VPN connection failed. Error while trying to connect. " +
                 connectionErrorName(*error));
    setLastConnectionErrorMessage(text);
    checkCharon();
}

void AppDelegate::performDisconnect(DisconnectCompletion onCompletion) {
    logger.trace();
    setLastConnectionErrorMessage(std::nullopt);
    m_vpnConnection->disconnect(std::move(onCompletion));
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    logger.trace();
    if (m_terminating) return TerminateReply::terminateLater;
    m_terminating = true;
    handleAppTerminate();
    return TerminateReply::terminateLater;
}

void AppDelegate::handleAppTerminate() {
    logger.trace();
    m_seams->notificationDelegate().removeAllDeliveredNotifications();
    const auto alive = std::weak_ptr<bool>(m_alive);
    // The disconnect and the analytics flush run side by side, within one deadline.
    m_analyticsFlushed = false;
    m_seams->analytics().flush([this, alive] {
        if (!alive.lock()) return;
        m_analyticsFlushed = true;
        if (m_quitRequested) quitNow();
    });
    // A tunnel that never reports its end, or a proxy that never answers, must not keep the
    // program from quitting.
    scheduler().after(terminationTimeout, [this, alive] {
        if (!alive.lock() || m_quitDone) return;
        if (!m_quitRequested) {
            logger.warning("the tunnel did not report the disconnect in time; quitting anyway");
            replyToApplicationShouldTerminate(true);
        }
        if (!m_analyticsFlushed) logger.warning("the analytics were not sent in time");
        quitNow();
    });
    // The stop request is answered when it is sent; the tunnel's end comes as a status.
    performDisconnect([this, alive](std::optional<VpnError> error) {
        if (alive.lock() && (error || tunnelIsDown())) replyToApplicationShouldTerminate(true);
    });
}

bool AppDelegate::tunnelIsDown() const {
    const VpnConnectionStatus status = vpnStatus();
    return status == VpnConnectionStatus::disconnected || status == VpnConnectionStatus::invalid;
}

void AppDelegate::replyToApplicationShouldTerminate(bool shouldTerminate) {
    logger.trace();
    if (!shouldTerminate) {
        m_terminating = false;
        return;
    }
    if (m_quitRequested) return;
    m_quitRequested = true;
    if (m_statusTimer) m_statusTimer->invalidate();
    // Otherwise the flush's end, or the termination's deadline, quits.
    if (m_analyticsFlushed) quitNow();
}

void AppDelegate::quitNow() {
    if (m_quitDone) return;
    m_quitDone = true;
    logger.info("quitting");
    Log::flush();
    if (m_services.quit) {
        m_services.quit();
    } else {
        // Not quit(): that asks every window first, and one that refuses would keep the
        // program running with its tunnel already gone.
        QCoreApplication::exit(0);
    }
}

// --- callbacks ----------------------------------------------------------------------------

QString AppDelegate::deviceTokenText(const QByteArray &deviceToken) {
    return QString::fromLatin1(deviceToken.toHex());
}

void AppDelegate::didRegisterForRemoteNotifications(const QByteArray &deviceToken) {
    logger.trace();
    m_seams->analytics().addDeviceToken(deviceToken);
    logger.debug("Added device token for push notifications: " + deviceTokenText(deviceToken));
}

void AppDelegate::didReceiveRemoteNotification(const QVariantMap &userInfo) {
    logger.trace();
    QStringList entries;
    for (auto it = userInfo.cbegin(); it != userInfo.cend(); ++it) {
        entries << it.key() + QStringLiteral(": ") + it.value().toString();
    }
    logger.debug("Did receive remote notification with info: [" +
                 entries.join(QStringLiteral(", ")) + "]");
}

void AppDelegate::didFailToRegisterForRemoteNotifications(const QString &error) {
    logger.trace();
    logger.error("Failed to register for remote notifications: " + error);
}

std::optional<QString> AppDelegate::feedUrlString() const {
    logger.trace();
    if (!defaults().boolForKey(key("getBetaUpdates"))) return std::nullopt;
    return MVConstants::updateFeedUrl();
}

void AppDelegate::willEnterSleep() {
    logger.trace();
}

void AppDelegate::didWakeFromSleep() {
    logger.trace();
}

// --- main-menu actions --------------------------------------------------------------------

void AppDelegate::showPreferencesAction() {
    logger.trace();
    m_seams->analytics().sendObjectClicked(ObjectClickedSource::settings);
    if (m_appStatusbar) m_appStatusbar->showSettings(0);
}

void AppDelegate::showAccountAction() {
    logger.trace();
    m_seams->analytics().sendObjectClicked(ObjectClickedSource::myAccount);
    if (m_appStatusbar) m_appStatusbar->showSettings(1);
}

void AppDelegate::checkForUpdateAction() {
    logger.trace();
    if (m_services.updater) m_services.updater->checkForUpdates();
}

void AppDelegate::logoutUserAction() {
    logger.trace();
    if (!m_api) return;
    m_api->logout([this, alive = std::weak_ptr<bool>(m_alive)](std::optional<ApiError> error) {
        if (alive.lock()) performLogout(std::move(error));
    });
}

void AppDelegate::showFeedbackDialog() {
    logger.trace();
    m_seams->feedbackWindow().show();
}

void AppDelegate::showFaqAction() {
    logger.trace();
    m_seams->browser().openPage(ApiPage::faq);
}

void AppDelegate::showHelpAction() {
    logger.trace();
    m_seams->browser().openPage(ApiPage::helpGuides);
}

void AppDelegate::quitAction() {
    logger.trace();
    applicationShouldTerminate();
}

// --- what the connection manager asks of the screens --------------------------------------

void AppDelegate::showPopover() {
    if (m_appStatusbar && !m_appStatusbar->isDetachedWindowOpen()) m_appStatusbar->showPopover();
}

void AppDelegate::updateView() {
    if (m_appStatusbar) m_appStatusbar->updateView();
}

void AppDelegate::vpnManagerDidFinishInitializing() {
    logger.trace();
    removeActivity(AppActivity::initializingVpnManager);
    tunnelStatusDidChange();
}
