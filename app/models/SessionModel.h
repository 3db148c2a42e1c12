#pragma once

#include "api/client/ApiCommunicateable.h"
#include "api/model/User.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class AppDelegate;
class MarrowvaneApi;

// The session as the screens show it: who is signed in, whether the program is busy with a
// sign-in or sign-out, the reason the last session ended, and the sign-in and sign-out
// themselves. It also tells the popover when its choice of screen may have changed.
// Main thread only; the application's delegate outlives it.
class SessionModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool inActivity READ inActivity NOTIFY inActivityChanged)

public:
    explicit SessionModel(AppDelegate &app, QObject *parent = nullptr);
    ~SessionModel() override;
    SessionModel(const SessionModel &) = delete;
    SessionModel &operator=(const SessionModel &) = delete;

    // Null until the launch has made it.
    MarrowvaneApi *api() const;
    // Null without a signed-in user.
    const User *currentUser() const;
    bool inActivity() const;
    // Silent leaves the popover's screen as it is.
    Q_INVOKABLE void setInActivity(bool value, bool silent);
    const std::optional<QString> &pendingLoginErrorMessage() const;
    Q_INVOKABLE void setPendingLoginErrorMessage(const std::optional<QString> &message);

    // Reads the stored session when there is no user yet; true when one is signed in.
    Q_INVOKABLE bool checkLoginData();
    // Handles the errors of a service's answer that concern the whole program (a revoked
    // session signs out), then runs `then`.
    void checkApiError(const std::optional<ApiError> &error, const std::function<void()> &then);
    Q_INVOKABLE void performLogin(const QString &username, const QString &password,
                                  bool resetDevices, bool qlImport, UserCompletion onCompletion);
    Q_INVOKABLE void createUser(const QString &email, const QString &password,
                                ErrorCompletion onCompletion);
    Q_INVOKABLE void updateUser(UserCompletion onCompletion);
    // Asks the service for the user again: the account may change on a page in the browser.
    Q_INVOKABLE void reloadUserLater();
    Q_INVOKABLE void loginWithKeychainData();
    Q_INVOKABLE void logout();
    Q_INVOKABLE void forgetSignupPasswords();
    // The keyring was locked when the token was to be read.
    bool isWaitingForKeyring() const;
    Q_INVOKABLE void retryKeyring();

signals:
    void inActivityChanged(bool inActivity);
    // Something the popover's choice of screen depends on may have changed.
    void screenChoiceChanged();

private:
    AppDelegate &m_app;
};
