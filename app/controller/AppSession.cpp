#include "app/controller/AppSession.h"

#include "api/client/Keychain.h"
#include "api/client/MarrowvaneApi.h"
#include "app/controller/AppDelegate.h"
#include "app/controller/AppDelegateRules.h"
#include "app/core/interfaces/StatusbarControl.h"
#include "app/core/settings/Settings.h"
#include "app/core/support/HttpLibraryText.h"
#include "app/core/support/LocalizedString.h"
#include "app/core/support/MVConstants.h"
#include "platform/log/Log.h"
#include "platform/runtime/Scheduler.h"
#include "platform/secretstore/SecretStore.h"

// Logged under the delegate's name, which readers of the log and its checks look for.
static const Log appSessionLog("AppDelegate");

using AppDelegateRules::localizedDescription;

AppSession::AppSession(AppDelegate &app) : m_app(app) {}

AppSession::~AppSession() {
    *m_alive = false;
    if (m_statusTimer) m_statusTimer->invalidate();
}

bool AppSession::checkLoginData() {
    appSessionLog.trace();
    MarrowvaneApi *api = m_app.api();
    const auto item = Keychain::getLoginData(MVConstants::keychainTokenService());
    const bool signedIn = api && api->currentUser();
    if (AppDelegateRules::hasSession(signedIn, item)) return true;
    // Without a user nothing may act, whatever the keyring holds; a user whose token is gone
    // is logged out.
    if (!signedIn) return false;
    if (m_app.isHeldByKillSwitch()) {
        if (!m_logoutWaitsForUnblock)
            appSessionLog.warning(
                "the token item is gone: the log-out waits until the kill switch is out");
        m_logoutWaitsForUnblock = true;
        return false;
    }
    m_logoutWaitsForUnblock = false;
    m_app.setPendingLoginErrorMessage(
        localizedString("AppDelegateCheckLoginDataLastError",
                        "You have been logged out, because your authentication data could not "
                        "be found."));
    logout();
    return false;
}

void AppSession::logOutOnceUnblocked() {
    if (!m_logoutWaitsForUnblock || m_app.isHeldByKillSwitch()) return;
    checkLoginData();
}

void AppSession::logout() {
    MarrowvaneApi *api = m_app.api();
    if (!api) return;
    api->logout([this, alive = std::weak_ptr<bool>(m_alive)](std::optional<ApiError> error) {
        if (alive.lock()) performLogout(std::move(error));
    });
}

void AppSession::performLogin(const QString &username, const QString &password, bool resetDevices,
                              bool qlImport, UserCompletion onCompletion) {
    appSessionLog.trace();
    MarrowvaneApi *api = m_app.api();
    if (!api) return;
    api->login(username, password, resetDevices, qlImport,
               [this, alive = std::weak_ptr<bool>(m_alive), onCompletion = std::move(onCompletion)](
                   std::optional<User> user, std::optional<ApiError> error) {
                   if (onCompletion) onCompletion(user, error);
                   if (!alive.lock()) return;
                   if (error) {
                       if (const auto response = error->responseError()) {
                           handleConnectionIssue(*response);
                       }
                       appSessionLog.error("API login done with error: " + error->description());
                       return;
                   }
                   updateStatus();
                   m_app.fetchDefaultFavoritesIfNeeded();
                   appSessionLog.debug("API login done: success");
               });
}

void AppSession::createUser(const QString &email, const QString &password,
                            ErrorCompletion onCompletion) {
    appSessionLog.trace();
    if (MarrowvaneApi *api = m_app.api()) api->createUser(email, password, std::move(onCompletion));
}

void AppSession::updateUser(UserCompletion onCompletion) {
    appSessionLog.trace();
    if (MarrowvaneApi *api = m_app.api()) api->getCurrentUser(std::move(onCompletion));
}

bool AppSession::tokenLockedAway() const {
    // Only a lookup refused by the lock counts: our items show while the keyring is locked,
    // so a locked keyring without one is no account.
    return SecretStore::shared()
               .find(SecretQuery{MVConstants::keychainTokenService(), std::nullopt})
               .outcome.status == SecretStatus::locked;
}

void AppSession::startWaitingForKeyring() {
    appSessionLog.warning("the keyring is locked: waiting for it to be unlocked");
    m_waitingForKeyring = true;
    m_app.vpnConnection().setShowKeychainAccessView(true);
    m_app.updateView();
    waitForKeyring();
}

void AppSession::waitForKeyring() {
    if (m_keyringRetryScheduled) return;
    m_keyringRetryScheduled = true;
    m_app.scheduler().after(AppDelegate::keyringRetryInterval,
                            [this, alive = std::weak_ptr<bool>(m_alive)] {
                                if (!alive.lock()) return;
                                m_keyringRetryScheduled = false;
                                retryKeyring();
                            });
}

void AppSession::retryKeyring() {
    appSessionLog.trace();
    if (!m_waitingForKeyring || m_app.isTerminating()) return;
    // Asking for the item makes the store read the keyring again after a failed read.
    Keychain::hasLoginData(MVConstants::keychainTokenService());
    m_app.whenSecretsLoaded([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.lock() || !m_waitingForKeyring) return;
        if (tokenLockedAway()) {
            waitForKeyring();
            return;
        }
        keyringUnlocked();
    });
}

void AppSession::keyringUnlocked() {
    appSessionLog.info("the keyring is unlocked");
    m_waitingForKeyring = false;
    m_app.vpnConnection().setShowKeychainAccessView(false);
    m_app.vpnConnection().setStatusIconState(StatusIconState::normal);
    signInWithStoredToken();
}

void AppSession::signInWithStoredToken() {
    appSessionLog.trace();
    MarrowvaneApi *api = m_app.api();
    const auto item = Keychain::getLoginData(MVConstants::keychainTokenService());
    if (!api || m_signingIn || !AppDelegateRules::isUsableToken(item)) {
        m_app.updateView();
        return;
    }
    m_signingIn = true;
    m_app.setInActivity(true, false);
    api->setToken(item->username, item->password,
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
                          appSessionLog.error("API error signing in with the stored token: " +
                                              localizedDescription(*error));
                      }
                      if (user) {
                          m_app.fetchDefaultFavoritesIfNeeded();
                          updateStatus();
                      }
                      m_app.setInActivity(false, false);
                      m_app.updateView();
                  });
}

void AppSession::showPopoverWithIssue() {
    StatusbarControl *statusbar = m_app.appStatusbar();
    if (!statusbar || statusbar->isDetachedWindowOpen()) return;
    statusbar->setCanShowPopover(true);
    statusbar->setStatusButtonEnabled(true);
    statusbar->showPopover();
}

void AppSession::handleUnreadableAnswer() {
    appSessionLog.warning("the service's answer could not be read");
    // Not a verdict on the account: whatever answered was not the service speaking its API.
    m_app.setLastConnectionErrorMessage(AppDelegate::serviceUnreadableMessage());
    m_app.setHasConnectionIssue(true);
    showPopoverWithIssue();
}

void AppSession::updateStatus(StatusCompletion onCompletion) {
    appSessionLog.trace();
    MarrowvaneApi *api = m_app.api();
    if (!api) return;
    api->getStatus(
        [this, alive = std::weak_ptr<bool>(m_alive), onCompletion = std::move(onCompletion)](
            std::optional<Status> status, std::optional<ApiError> error) {
            if (!alive.lock()) return;
            statusCompletion(status, error);
            if (onCompletion) onCompletion(std::move(status), std::move(error));
        });
}

void AppSession::statusCompletion(const std::optional<Status> &status,
                                  const std::optional<ApiError> &error) {
    if (error) {
        if (const auto response = error->responseError()) {
            handleDeviceRemoved(*response);
            // Without a stored account the status is the launch's only request.
            handleHttpLibraryMissing(*response);
        }
        appSessionLog.error("Could not get status: " + error->description());
    }
    if (!status) return;
    scheduleStatusTimer(AppDelegateRules::statusPollInterval(status->statusUpdateInterval));
    if (m_app.vpnStatus() == VpnConnectionStatus::connected) return;
    UILocation location;
    if (const auto &place = status->location) {
        location.ip = place->ip;
        location.countryCode = place->countryCode;
        location.city = place->city;
        location.latitude = place->latitude;
        location.longitude = place->longitude;
    }
    m_app.settings().setUserLocation(location);
}

std::optional<double> AppSession::statusTimerInterval() const {
    if (!m_statusTimer || !m_statusTimer->isValid()) return std::nullopt;
    return m_statusTimer->interval();
}

void AppSession::stopStatusPoll() {
    if (m_statusTimer) m_statusTimer->invalidate();
}

void AppSession::scheduleStatusTimer(double interval) {
    if (m_statusTimer && m_statusTimer->isValid() && m_statusTimer->interval() == interval) return;
    if (m_statusTimer) m_statusTimer->invalidate();
    appSessionLog.debug(QString("status poll every %1 s").arg(interval));
    m_statusTimer = m_app.scheduler().scheduledTimer(
        interval, true, [this, alive = std::weak_ptr<bool>(m_alive)](Timer &) {
            if (alive.lock()) statusTimerCallback();
        });
}

void AppSession::statusTimerCallback() {
    appSessionLog.trace();
    // Behind the kill switch the requests could only wait out their time-outs: the poll
    // goes on once the tunnel is up or the user has unblocked.
    if (m_app.isHeldByKillSwitch()) {
        appSessionLog.debug("status poll skipped: the kill switch holds the traffic");
        return;
    }
    updateStatus();
    reloadCurrentUser();
}

void AppSession::reloadCurrentUser() {
    appSessionLog.trace();
    MarrowvaneApi *api = m_app.api();
    if (!api || !api->currentUser()) return;
    api->getCurrentUser([this, alive = std::weak_ptr<bool>(m_alive)](
                            std::optional<User>, std::optional<ApiError> error) {
        if (!alive.lock()) return;
        if (!error) {
            m_app.updateView();
            return;
        }
        if (const auto response = error->responseError()) handleDeviceRemoved(*response);
        m_app.setPendingLoginErrorMessage(localizedDescription(*error));
    });
}

void AppSession::checkApiError(const std::optional<ApiError> &error,
                               const std::function<void()> &then) {
    appSessionLog.trace();
    if (error) {
        if (const auto response = error->responseError()) {
            handleConnectionIssue(*response);
            handleDeviceRemoved(*response);
            if (response->kind() == ResponseError::notFound) reloadCurrentUser();
        }
    }
    if (then) then();
}

void AppSession::applicationDidBecomeActive() {
    appSessionLog.trace();
    MarrowvaneApi *api = m_app.api();
    if (!m_reloadUser || !api) return;
    m_app.setInActivity(true, false);
    api->getCurrentUser(
        [this, alive = std::weak_ptr<bool>(m_alive)](std::optional<User>, std::optional<ApiError>) {
            if (!alive.lock()) return;
            m_reloadUser = false;
            m_app.setInActivity(false, false);
        });
}

void AppSession::handleDeviceRemoved(const ResponseError &error) {
    if (error.kind() != ResponseError::unauthorized) return;
    appSessionLog.trace();
    m_app.setPendingLoginErrorMessage(
        localizedString("AppDelegateDeviceLoggedOutError",
                        "You have been automatically logged out, as you've removed this device "
                        "from your account."));
    Keychain::deleteItem(MVConstants::keychainTokenService());
    logout();
}

void AppSession::handleConnectionIssue(const ResponseError &error) {
    handleHttpLibraryMissing(error);
    if (error.kind() != ResponseError::notReachable) return;
    appSessionLog.trace();
    // The block holds the service back, not the network: the blocked-connection screen says
    // so and offers the way out, which "No network!" would hide.
    if (m_app.isHeldByKillSwitch()) {
        appSessionLog.info("the service can't be reached while the kill switch holds the traffic");
        return;
    }
    m_app.setHasConnectionIssue(true);
    showPopoverWithIssue();
}

void AppSession::handleHttpLibraryMissing(const ResponseError &error) {
    if (error.kind() != ResponseError::httpLibraryMissing) return;
    const QString message = httpLibraryMissingMessage();
    if (m_app.lastConnectionErrorMessage() == message) return;
    appSessionLog.error("the HTTP library can't be loaded: nothing can reach the service");
    // The login screen's text first: the screen the new last error brings shows it.
    m_app.setPendingLoginErrorMessage(message);
    m_app.setLastConnectionErrorMessage(message);
    showPopoverWithIssue();
}

void AppSession::performLogout(std::optional<ApiError> error) {
    appSessionLog.trace();
    m_app.performDisconnect();
    m_app.settings().resetSettings();
    forgetSignupPasswords();
    if (error) {
        appSessionLog.error("API logout done with error: " + error->description());
    } else {
        appSessionLog.debug("API logout done: success");
    }
    if (StatusbarControl *statusbar = m_app.appStatusbar()) statusbar->showPopover();
}

void AppSession::forgetSignupPasswords() {
    m_app.settings().password1.reset();
    m_app.settings().password2.reset();
}
