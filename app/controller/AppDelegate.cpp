/*
 * Joins the program's main parts: it builds the connection manager, the session, launch and
 * termination helpers and the connect pipeline, and passes most calls on to them. It keeps the
 * state the screens watch, such as the last connection error, the connection issue and the
 * activities still running at start. A connect goes from performConnect() through the pipeline,
 * and its outcome comes back by signals wired in the constructor, ending as an error text or a
 * cleared one. Tunnel status changes reach termination first and then the check on charon.
 */
#include "app/controller/AppDelegate.h"

#include "api/client/MarrowvaneApi.h"
#include "app/controller/AppDelegateRules.h"
#include "app/controller/AppLaunch.h"
#include "app/controller/AppSeams.h"
#include "app/controller/AppSession.h"
#include "app/controller/AppTermination.h"
#include "app/core/connection/ConnectPipeline.h"
#include "app/core/interfaces/AppAnalytics.h"
#include "app/core/interfaces/BannerPresenter.h"
#include "app/core/interfaces/FeedbackPresenter.h"
#include "app/core/interfaces/PageOpener.h"
#include "app/core/interfaces/StatusbarControl.h"
#include "app/core/settings/Settings.h"
#include "app/core/support/AppNotification.h"
#include "app/core/support/LocalizedString.h"
#include "app/core/support/MVConstants.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/Scheduler.h"
#include "platform/updater/Updater.h"
#include "platform/vpn/SystemVpnManager.h"

#include <QStringList>

static const Log appDelegateLog("AppDelegate");

AppDelegate::AppDelegate(Services services) : m_services(std::move(services)) {
    // Seams passed in stay the caller's; otherwise a set is made and owned here. Either way
    // m_seams is set before anything below uses it.
    if (!m_services.seams) {
        m_ownSeams = std::make_unique<AppSeams>(defaults());
        m_seams = m_ownSeams.get();
    } else {
        m_seams = m_services.seams;
    }
    // A copy, so m_services keeps what the caller gave. Banners and analytics are replaced by
    // those of the seams, while a scheduler already set for the connection is kept.
    ConnectionManagerServices connection = m_services.connection;
    connection.banners = &m_seams->banners();
    connection.analytics = &m_seams->analytics();
    if (!connection.scheduler) connection.scheduler = m_services.scheduler;
    m_vpnConnection = std::make_unique<ConnectionManager>(MVConstants::keychainTokenService(),
                                                          std::move(connection));
    // The helpers receive this object while it is still being built, so the seams and the
    // connection manager have to exist by now.
    m_session = std::make_unique<AppSession>(*this);
    m_launch = std::make_unique<AppLaunch>(*this);
    m_termination = std::make_unique<AppTermination>(*this);
    ConnectPipeline::Services pipeline;
    // Asked for at each use rather than stored, so the pipeline sees what m_api holds at that
    // moment, null included.
    pipeline.api = [this] { return m_api.get(); };
    pipeline.settings = m_services.settings;
    pipeline.banners = &m_seams->banners();
    pipeline.analytics = &m_seams->analytics();
    m_connectPipeline = std::make_unique<ConnectPipeline>(*m_vpnConnection, std::move(pipeline));
    connect(m_connectPipeline.get(), &ConnectPipeline::requestFailed, this,
            [this](ConnectPipeline::Failure failure, const std::optional<ApiError> &error) {
                connectRequestFailed(failure, error);
            });
    connect(m_connectPipeline.get(), &ConnectPipeline::connectionReported, this,
            &AppDelegate::onConnectCompletion);
    connect(m_vpnConnection.get(), &ConnectionManager::vpnStatusReported, this,
            &AppDelegate::tunnelStatusDidChange);
    // Only termination needs to know of this; the charon check depends on the tunnel's status, not
    // on whether traffic is blocked.
    connect(m_vpnConnection.get(), &ConnectionManager::blockingTrafficChanged, this,
            [this] { m_termination->tunnelStatusDidChange(); });
    connect(m_vpnConnection.get(), &ConnectionManager::popoverRequested, this,
            &AppDelegate::showPopover);
    connect(m_vpnConnection.get(), &ConnectionManager::viewUpdateRequested, this, [this] {
        // A log-out that waited for the block to end gets its turn before the screens are told to
        // update, so they can show its result.
        m_session->logOutOnceUnblocked();
        updateView();
    });
    connect(m_vpnConnection.get(), &ConnectionManager::connectionIssueResolved, this,
            [this] { setHasConnectionIssue(false); });
    connect(m_vpnConnection.get(), &ConnectionManager::initialized, this,
            &AppDelegate::vpnManagerDidFinishInitializing);
}

AppDelegate::~AppDelegate() {
    *m_alive = false;
    // The settings can be the process-wide ones and the seams can be the caller's, so both may
    // outlive this object. Their API is cleared while m_api still exists.
    if (m_api) settings().setApi(nullptr);
    if (m_api) m_seams->analytics().setApi(nullptr);
}

Settings &AppDelegate::settings() const {
    // A service left null means the process-wide instance, here and in the two getters below. It
    // is looked up on each call and not owned.
    return m_services.settings ? *m_services.settings : Settings::shared();
}

UserDefaults &AppDelegate::defaults() const {
    return m_services.defaults ? *m_services.defaults : UserDefaults::standard();
}

Scheduler &AppDelegate::scheduler() const {
    return m_services.scheduler ? *m_services.scheduler : Scheduler::shared();
}

void AppDelegate::whenSecretsLoaded(std::function<void()> work) {
    // Without this service the work runs at once, before the call returns. With it the work may
    // run later, so a caller can't count on either.
    if (!m_services.whenSecretsLoaded) {
        work();
        return;
    }
    // The weak pointer doesn't keep this object alive. If the object is gone when the secrets
    // arrive, the work is dropped, since it may use members that no longer exist.
    m_services.whenSecretsLoaded([alive = std::weak_ptr<bool>(m_alive), work = std::move(work)] {
        if (alive.lock()) work();
    });
}

// --- observable state ---------------------------------------------------------------------

void AppDelegate::setLastConnectionErrorMessage(const std::optional<QString> &message) {
    // The same text twice sends one signal, so setting it again is free of side effects.
    if (message == m_lastConnectionErrorMessage) return;
    m_lastConnectionErrorMessage = message;
    emit lastConnectionErrorMessageChanged();
}

void AppDelegate::setHasConnectionIssue(bool hasIssue) {
    // Only a real change goes further. Clearing a flag that is already clear therefore doesn't
    // start a sign-in.
    if (hasIssue == m_hasConnectionIssue) return;
    m_hasConnectionIssue = hasIssue;
    emit hasConnectionIssueChanged(hasIssue);
    // The user tries again after the issue kept the stored account from signing in: sign in
    // with it now, rather than showing the log-in screen as if there were no account.
    if (!hasIssue && !m_currentActivities.contains(AppActivity::launching) &&
        !m_session->isWaitingForKeyring() && m_api && !m_api->currentUser()) {
        m_session->signInWithStoredToken();
    }
}

void AppDelegate::setPendingLoginErrorMessage(const std::optional<QString> &message) {
    // No signal is sent here, unlike for the connection error; whoever shows the message has to
    // read it.
    m_pendingLoginErrorMessage = message;
}

std::optional<double> AppDelegate::statusTimerInterval() const {
    return m_session->statusTimerInterval();
}

bool AppDelegate::reloadUser() const {
    return m_session->reloadUser();
}

void AppDelegate::setReloadUser(bool reload) {
    m_session->setReloadUser(reload);
}

void AppDelegate::insertActivity(AppActivity activity) {
    // Activities are not counted: inserting one twice and removing it once leaves it gone. Only a
    // real change asks for the popover.
    if (!m_currentActivities.insert(activity).second) return;
    currentActivitiesDidChange();
}

void AppDelegate::removeActivity(AppActivity activity) {
    if (m_currentActivities.erase(activity) == 0) return;
    currentActivitiesDidChange();
}

void AppDelegate::currentActivitiesDidChange() {
    appDelegateLog.verbose("current activities: " + appActivitiesDescription(m_currentActivities));
    // Asked after each change, since any removal may be the one the popover was waiting for.
    m_launch->showPopoverAfterLaunch();
}

bool AppDelegate::isHeldByKillSwitch() const {
    return ConnectPipeline::heldByKillSwitch(*m_vpnConnection);
}

VpnConnectionStatus AppDelegate::vpnStatus() const {
    return m_vpnConnection->vpnStatus();
}

std::optional<QDateTime> AppDelegate::connectedDate() const {
    return m_vpnConnection->connectedDate();
}

void AppDelegate::tunnelStatusDidChange() {
    m_termination->tunnelStatusDidChange();
    checkCharon();
}

QString AppDelegate::charonUnreachableMessage() {
    return AppDelegateRules::connectErrorMessage() + QLatin1Char('\n') +
           localizedString("AppDelegateCharonUnreachableHint",
                           "The VPN service (strongSwan charon) can't be reached. Make sure it "
                           "is running and that your user is in the group allowed to open its "
                           "control socket, then log in again; the README says how.");
}

QString AppDelegate::profileUnwritableMessage(const QString &detail) {
    return localizedString("AppDelegateProfileUnwritable",
                           "The VPN is off, but its profile could not be saved (%1). Make "
                           "sure your config folder is writable and the disk has room.")
        .arg(detail);
}

QString AppDelegate::settingsSetAsideMessage() {
    // Two lines of the main screen: the path goes to the log.
    return localizedString("AppDelegateSettingsSetAside",
                           "Your settings file could not be read and was set aside; Quorlin "
                           "started with its defaults.");
}

QString AppDelegate::serviceUnreadableMessage() {
    return localizedString("AppDelegateServiceUnreadable",
                           "The service's answer could not be read; a network sign-in page or "
                           "a proxy may be in the way. Your account is kept: try again in a "
                           "moment.");
}

void AppDelegate::checkCharon() {
    // The message on show is recognised by its text, so no separate flag can disagree with what
    // the user sees.
    const bool shown = m_lastConnectionErrorMessage == charonUnreachableMessage();
    if (vpnStatus() != VpnConnectionStatus::invalid) {
        // Only the charon message is taken back here; an error with another text stays until
        // something else clears it.
        if (shown) setLastConnectionErrorMessage(std::nullopt);
        return;
    }
    if (shown) return;
    // The tunnel layer's own verdict: a connect of our own here could hold the main thread.
    const SystemVpnManager *system = SystemVpnManager::shared();
    // Without a system manager there is no verdict, and nothing is reported.
    if (!system || system->isServiceReachable()) return;
    appDelegateLog.error("charon's control socket can't be opened: " +
                         DeploymentSettings::shared().strongSwanViciSocket);
    setLastConnectionErrorMessage(charonUnreachableMessage());
}

void AppDelegate::makeStatusbar() {
    // Both a missing factory and a null result leave the program without an icon. It keeps
    // running, and later uses of m_appStatusbar test it first.
    if (m_services.makeStatusbar) m_appStatusbar = m_services.makeStatusbar(*this);
    if (m_appStatusbar) {
        // The icon follows the connection manager's state from now on, starting with the
        // state it reached before the item existed.
        m_appStatusbar->setStatusIconState(m_vpnConnection->statusIconState());
        connect(m_vpnConnection.get(), &ConnectionManager::statusIconStateChanged, this,
                [this](StatusIconState state) { m_appStatusbar->setStatusIconState(state); });
    } else {
        appDelegateLog.error("no status-bar item: the popover will not open");
    }
}

void AppDelegate::setInActivity(bool value, bool silent) {
    // Compared with the stored value, silent changes included: after a silent change to true, a
    // normal call with true tells nobody.
    const bool changed = value != m_inActivity;
    m_inActivity = value;
    if (!changed || silent) return;
    // Listeners are told in two ways, by notification and by signal. The value is already stored,
    // so one that reads it back gets the new state.
    NotificationCenter::defaultCenter().post(rawValue(AppNotification::inActivityChanged),
                                             QVariant::fromValue<QObject *>(this));
    emit inActivityChanged(value);
}

// --- launch -------------------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching() {
    // The launch steps belong to m_launch; the methods in this part only pass the calls on.
    m_launch->applicationDidFinishLaunching();
}

bool AppDelegate::didFinishLaunching() const {
    return m_launch->didFinishLaunching();
}

void AppDelegate::showPopoverAfterLaunch() {
    m_launch->showPopoverAfterLaunch();
}

void AppDelegate::setupLogging() {
    m_launch->setupLogging();
}

void AppDelegate::checkForUpdateOnFirstStart() {
    m_launch->checkForUpdateOnFirstStart();
}

void AppDelegate::loginWithKeychainData() {
    m_launch->loginWithKeychainData();
}

void AppDelegate::updateStatusAtLaunch(std::optional<ApiError> error) {
    m_launch->updateStatusAtLaunch(std::move(error));
}

std::optional<QString> AppDelegate::feedUrlString() const {
    return m_launch->feedUrlString();
}

QString AppDelegate::replaceAppNamePlaceholders(const QString &title) {
    // replace() changes the text it is called on, so it works on a copy and the caller's title
    // stays as it was.
    QString result = title;
    return result.replace(MVConstants::appNamePlaceholder(), MVConstants::appName());
}

// --- session ------------------------------------------------------------------------------

bool AppDelegate::checkLoginData() {
    // The session keeps the account's state; this part forwards to it and moves the completions
    // along, so each is handed over rather than copied.
    return m_session->checkLoginData();
}

void AppDelegate::performLogin(const QString &username, const QString &password, bool resetDevices,
                               bool qlImport, UserCompletion onCompletion) {
    m_session->performLogin(username, password, resetDevices, qlImport, std::move(onCompletion));
}

void AppDelegate::createUser(const QString &email, const QString &password,
                             ErrorCompletion onCompletion) {
    m_session->createUser(email, password, std::move(onCompletion));
}

void AppDelegate::updateUser(UserCompletion onCompletion) {
    m_session->updateUser(std::move(onCompletion));
}

bool AppDelegate::isWaitingForKeyring() const {
    return m_session->isWaitingForKeyring();
}

void AppDelegate::retryKeyring() {
    m_session->retryKeyring();
}

void AppDelegate::performLogout(std::optional<ApiError> error) {
    m_session->performLogout(std::move(error));
}

void AppDelegate::forgetSignupPasswords() {
    m_session->forgetSignupPasswords();
}

void AppDelegate::updateStatus(StatusCompletion onCompletion) {
    m_session->updateStatus(std::move(onCompletion));
}

void AppDelegate::reloadCurrentUser() {
    m_session->reloadCurrentUser();
}

void AppDelegate::checkApiError(const std::optional<ApiError> &error,
                                const std::function<void()> &then) {
    m_session->checkApiError(error, then);
}

void AppDelegate::statusTimerCallback() {
    m_session->statusTimerCallback();
}

void AppDelegate::applicationDidBecomeActive() {
    m_session->applicationDidBecomeActive();
}

void AppDelegate::applicationDidResignActive() {
    appDelegateLog.trace();
}

void AppDelegate::handleDeviceRemoved(const ResponseError &error) {
    m_session->handleDeviceRemoved(error);
}

void AppDelegate::handleConnectionIssue(const ResponseError &error) {
    m_session->handleConnectionIssue(error);
}

void AppDelegate::fetchDefaultFavoritesIfNeeded() {
    // A failed fetch is treated like other connection issues, so it goes through the session as
    // they do.
    m_locationCatalogue.fetchDefaultFavoritesIfNeeded(
        settings(), [this](const ResponseError &error) { handleConnectionIssue(error); });
}

// --- connect, disconnect, termination -----------------------------------------------------

void AppDelegate::performConnect(const UILocation &location, ConnectionInitiator initiatedBy) {
    appDelegateLog.trace();
    // Without usable login data nothing is started, and an error already on show stays.
    if (!checkLoginData()) return;
    // Cleared before the pipeline starts, so a failure it reports at once isn't wiped out again.
    setLastConnectionErrorMessage(std::nullopt);
    m_connectPipeline->connect(location, initiatedBy);
}

void AppDelegate::connectRequestFailed(ConnectPipeline::Failure failure,
                                       const std::optional<ApiError> &error) {
    // The error goes to the session first, with nothing to run afterwards. The text for this
    // failure is set after that, so it is the one that remains when this returns.
    checkApiError(error, {});
    switch (failure) {
        case ConnectPipeline::Failure::noServers:
            setLastConnectionErrorMessage(AppDelegateRules::noServersErrorMessage());
            return;
        case ConnectPipeline::Failure::serverListUnavailable:
            setLastConnectionErrorMessage(AppDelegateRules::serverListErrorMessage());
            return;
        case ConnectPipeline::Failure::heldByKillSwitch:
            setLastConnectionErrorMessage(AppDelegateRules::heldByKillSwitchErrorMessage());
            // The blocked-connection screen says it, whichever screen the request came from.
            updateView();
            return;
    }
}

void AppDelegate::onConnectCompletion(std::optional<ConnectionError> error) {
    appDelegateLog.trace();
    // No error means the connect succeeded, so a message from an earlier attempt goes away.
    if (!error) {
        setLastConnectionErrorMessage(std::nullopt);
        return;
    }
    const QString text = ConnectionManager::errorMessage(*error);
    appDelegateLog.error("VPN connection failed. Error while trying to connect. " +
                         connectionErrorName(*error));
    setLastConnectionErrorMessage(text);
    // Has to follow the line above. The general text is in place by then, and if charon can't be
    // reached its more useful message replaces it; the other way round the general text would win.
    checkCharon();
}

void AppDelegate::performDisconnect(DisconnectCompletion onCompletion) {
    appDelegateLog.trace();
    setLastConnectionErrorMessage(std::nullopt);
    // The caller's completion runs even if this object is gone by then; only the error message
    // needs it alive.
    m_vpnConnection->disconnect(
        [this, alive = std::weak_ptr<bool>(m_alive),
         onCompletion = std::move(onCompletion)](std::optional<VpnError> error) {
            // Empty when the disconnect succeeded or when the error didn't come from the system's
            // VPN layer.
            const auto system = error ? error->systemError() : std::nullopt;
            // Just the failure to save the profile gets a text here, because the VPN is off all
            // the same. Other errors reach the caller through the completion.
            if (alive.lock() && system &&
                system->code == SystemVpnErrorCode::configurationReadWriteFailed) {
                setLastConnectionErrorMessage(profileUnwritableMessage(system->detail));
            }
            if (onCompletion) onCompletion(error);
        });
}

void AppDelegate::performDisconnectUnlessHeld(const QString &asker) {
    // While the kill switch holds, the request ends in a log line and a view update, and the
    // connection is left as it is. The asker's name serves the log only.
    if (isHeldByKillSwitch()) {
        appDelegateLog.warning(asker +
                               " asked to disconnect: the kill switch holds, and only the user "
                               "takes it out");
        updateView();
        return;
    }
    performDisconnect();
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    appDelegateLog.trace();
    // The handling starts only if begin() agrees, so a repeated quit doesn't have to start it
    // again.
    if (m_termination->begin()) m_termination->handleAppTerminate();
    // The same answer in both cases: the decision itself comes later, through
    // replyToApplicationShouldTerminate().
    return TerminateReply::terminateLater;
}

void AppDelegate::handleAppTerminate() {
    m_termination->handleAppTerminate();
}

void AppDelegate::replyToApplicationShouldTerminate(bool shouldTerminate) {
    m_termination->replyToApplicationShouldTerminate(shouldTerminate);
}

bool AppDelegate::isTerminating() const {
    return m_termination->isTerminating();
}

// --- callbacks ----------------------------------------------------------------------------

void AppDelegate::willEnterSleep() {
    appDelegateLog.trace();
}

void AppDelegate::didWakeFromSleep() {
    appDelegateLog.trace();
}

// --- main-menu actions --------------------------------------------------------------------

void AppDelegate::showPreferencesAction() {
    appDelegateLog.trace();
    // The click is counted before the status-bar item is tested, so it is recorded even when no
    // settings can be shown. The account action below does the same.
    m_seams->analytics().sendObjectClicked(ObjectClickedSource::settings);
    if (m_appStatusbar) m_appStatusbar->showSettings(0);
}

void AppDelegate::showAccountAction() {
    appDelegateLog.trace();
    m_seams->analytics().sendObjectClicked(ObjectClickedSource::myAccount);
    if (m_appStatusbar) m_appStatusbar->showSettings(1);
}

void AppDelegate::checkForUpdateAction() {
    appDelegateLog.trace();
    // The updater is optional; without one the menu action does nothing more than log.
    if (m_services.updater) m_services.updater->checkForUpdates();
}

void AppDelegate::logoutUserAction() {
    appDelegateLog.trace();
    m_session->logout();
}

void AppDelegate::showFeedbackDialog() {
    appDelegateLog.trace();
    m_seams->feedbackWindow().show();
}

void AppDelegate::showFaqAction() {
    appDelegateLog.trace();
    m_seams->browser().openPage(ApiPage::faq);
}

void AppDelegate::showHelpAction() {
    appDelegateLog.trace();
    m_seams->browser().openPage(ApiPage::helpGuides);
}

void AppDelegate::quitAction() {
    appDelegateLog.trace();
    // The reply can be dropped because it is the same each time. The menu's quit so takes the same
    // path as one asked for by the system.
    applicationShouldTerminate();
}

// --- what the connection manager asks of the screens --------------------------------------

void AppDelegate::showPopover() {
    // A detached window already on screen takes the popover's place, so the popover isn't opened
    // beside it.
    if (m_appStatusbar && !m_appStatusbar->isDetachedWindowOpen()) m_appStatusbar->showPopover();
}

void AppDelegate::updateView() {
    // Nothing is drawn here; the screens listen for the signal and refresh themselves.
    emit viewUpdateRequested();
}

void AppDelegate::vpnManagerDidFinishInitializing() {
    appDelegateLog.trace();
    // This may be the last activity the popover waits for, so removing it can open the popover
    // right away.
    removeActivity(AppActivity::initializingVpnManager);
    // Run by hand once, so that termination and the charon check see the status reached during
    // initialization even if no further change follows.
    tunnelStatusDidChange();
}
