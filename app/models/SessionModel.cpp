/*
 * Passes the screens' session calls to the application delegate and relays two of its signals
 * back. The model stores nothing but the reference to the delegate, so a getter reads the current
 * value and there is no copy to keep in step.
 */
#include "app/models/SessionModel.h"

#include "api/client/MarrowvaneApi.h"
#include "app/controller/AppDelegate.h"

SessionModel::SessionModel(AppDelegate &app, QObject *parent) : QObject(parent), m_app(app) {
    // Signal joined to signal: setInActivity() emits nothing itself, so a screen hears of a change
    // only when the delegate reports it.
    connect(&m_app, &AppDelegate::inActivityChanged, this, &SessionModel::inActivityChanged);
    connect(&m_app, &AppDelegate::viewUpdateRequested, this, &SessionModel::screenChoiceChanged);
}

SessionModel::~SessionModel() = default;

MarrowvaneApi *SessionModel::api() const {
    return m_app.api();
}

const User *SessionModel::currentUser() const {
    const MarrowvaneApi *facade = m_app.api();
    // Either step can be missing: the facade before the launch has made it, the user before a
    // sign-in. The pointer leads to the facade's own user, not to a copy, so read it afresh
    // instead of keeping it across a sign-in or sign-out.
    return facade && facade->currentUser() ? &*facade->currentUser() : nullptr;
}

bool SessionModel::inActivity() const {
    return m_app.inActivity();
}

void SessionModel::setInActivity(bool value, bool silent) {
    m_app.setInActivity(value, silent);
}

const std::optional<QString> &SessionModel::pendingLoginErrorMessage() const {
    return m_app.pendingLoginErrorMessage();
}

void SessionModel::setPendingLoginErrorMessage(const std::optional<QString> &message) {
    m_app.setPendingLoginErrorMessage(message);
}

bool SessionModel::checkLoginData() {
    return m_app.checkLoginData();
}

void SessionModel::checkApiError(const std::optional<ApiError> &error,
                                 const std::function<void()> &then) {
    m_app.checkApiError(error, then);
}

void SessionModel::performLogin(const QString &username, const QString &password, bool resetDevices,
                                bool qlImport, UserCompletion onCompletion) {
    m_app.performLogin(username, password, resetDevices, qlImport, std::move(onCompletion));
}

void SessionModel::createUser(const QString &email, const QString &password,
                              ErrorCompletion onCompletion) {
    m_app.createUser(email, password, std::move(onCompletion));
}

void SessionModel::updateUser(UserCompletion onCompletion) {
    m_app.updateUser(std::move(onCompletion));
}

void SessionModel::reloadUserLater() {
    // Leaves the delegate a flag and does not call updateUser(), which is why it takes no
    // completion.
    m_app.setReloadUser(true);
}

void SessionModel::loginWithKeychainData() {
    m_app.loginWithKeychainData();
}

void SessionModel::logout() {
    m_app.logoutUserAction();
}

void SessionModel::forgetSignupPasswords() {
    m_app.forgetSignupPasswords();
}

bool SessionModel::isWaitingForKeyring() const {
    return m_app.isWaitingForKeyring();
}

void SessionModel::retryKeyring() {
    m_app.retryKeyring();
}
