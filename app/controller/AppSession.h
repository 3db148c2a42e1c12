#pragma once

#include "api/client/ApiCommunicateable.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AppDelegate;
class Timer;

// The signed-in session of the application's delegate: log-in, sign-up, the token in the
// keyring (and the wait while the keyring is locked), the status poll, the user reloads, the
// API errors the program acts on, and the log-out. The delegate keeps the state the screens
// observe; this part changes it through the delegate. Main thread only.
class AppSession final {
public:
    explicit AppSession(AppDelegate &app);
    ~AppSession();
    AppSession(const AppSession &) = delete;
    AppSession &operator=(const AppSession &) = delete;

    // Whether the user is signed in with a token item; a user whose item is gone is logged
    // out, except while the kill switch holds: a log-out takes the block out, which only the
    // user does, so it waits until the block is out (logOutOnceUnblocked).
    bool checkLoginData();
    void logOutOnceUnblocked();
    void performLogin(const QString &username, const QString &password, bool resetDevices,
                      bool qlImport, UserCompletion onCompletion);
    void createUser(const QString &email, const QString &password, ErrorCompletion onCompletion);
    void updateUser(UserCompletion onCompletion);
    // Asks the service to end the session, then forgets it whatever the answer.
    void logout();
    void performLogout(std::optional<ApiError> error);
    void forgetSignupPasswords();

    // A locked keyring hides the account, it does not end it: no log-in screen, nothing
    // forgotten; the token is taken up as soon as the keyring is unlocked.
    bool tokenLockedAway() const;
    void startWaitingForKeyring();
    bool isWaitingForKeyring() const { return m_waitingForKeyring; }
    void retryKeyring();
    // Signs in with the token item, busy meanwhile; without a usable one, lets the screens
    // choose again.
    void signInWithStoredToken();

    void updateStatus(StatusCompletion onCompletion = {});
    void statusTimerCallback();
    std::optional<double> statusTimerInterval() const;
    void stopStatusPoll();
    void reloadCurrentUser();
    bool reloadUser() const { return m_reloadUser; }
    void setReloadUser(bool reload) { m_reloadUser = reload; }
    void applicationDidBecomeActive();

    void checkApiError(const std::optional<ApiError> &error, const std::function<void()> &then);
    void handleDeviceRemoved(const ResponseError &error);
    // The service can't be reached: the connection issue. Without the HTTP library, the
    // program being incomplete instead (handleHttpLibraryMissing).
    void handleConnectionIssue(const ResponseError &error);
    // The program can reach nothing, whatever the network does: its HTTP library is missing.
    // The user is told so, what to install, on the login screen (where a session that can't
    // be restored lands) and as the last connection error, at once and once.
    void handleHttpLibraryMissing(const ResponseError &error);
    // An answer that doesn't decode: the connection issue, with its own text.
    void handleUnreadableAnswer();

private:
    void statusCompletion(const std::optional<Status> &status,
                          const std::optional<ApiError> &error);
    void scheduleStatusTimer(double interval);
    void waitForKeyring();
    void keyringUnlocked();
    // Lets the popover open at once, past the start-up gate, to show what went wrong.
    void showPopoverWithIssue();

    AppDelegate &m_app;
    bool m_reloadUser = false;
    std::shared_ptr<Timer> m_statusTimer;
    bool m_waitingForKeyring = false;
    bool m_keyringRetryScheduled = false;
    bool m_signingIn = false;
    bool m_logoutWaitsForUnblock = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
