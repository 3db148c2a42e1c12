#pragma once

#include "api/client/ApiCommunicateable.h"
#include "app/controller/AppActivity.h"
#include "app/core/connection/ConnectPipeline.h"
#include "app/core/connection/ConnectionManager.h"
#include "app/core/interfaces/StatusIcon.h"
#include "app/core/location/LocationCatalogue.h"
#include "app/core/location/UILocation.h"
#include "app/core/logging/MemoryLogRecorder.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <set>

class AppLaunch;
class AppSeams;
class AppSession;
class AppTermination;
class CrashReporter;
class MarrowvaneApi;
class Scheduler;
class Settings;
class StatusbarControl;
class Updater;
class UserDefaults;

// What the application's delegate works with besides the service and the tunnel. A null
// member takes the process's own (the shared settings, defaults and scheduler) or, for the
// optional parts, does without (no updater: no update checks; no crash reporter: none started).
struct AppDelegateServices {
    // Builds the popover's container and the status-bar item around it once the launch goes
    // on; null, or a factory that answers null, leaves the program without them.
    using StatusbarFactory = std::function<std::unique_ptr<StatusbarControl>(class AppDelegate &)>;

    Settings *settings = nullptr;
    UserDefaults *defaults = nullptr;
    Scheduler *scheduler = nullptr;
    Updater *updater = nullptr;
    CrashReporter *crashReporter = nullptr;
    // The analytics, attribution, banners, links and windows the composition root puts in;
    // null makes the harmless defaults, which tests of the controller rely on.
    AppSeams *seams = nullptr;
    StatusbarFactory makeStatusbar;
    // Ends the event loop once termination is confirmed; null exits the QCoreApplication.
    std::function<void()> quit;
    // Passed on to the connection manager (probes, random source, workspace) for tests.
    ConnectionManagerServices connection;
    // Runs the work once the keyring's items have been read; null runs it at once.
    std::function<void(std::function<void()> work)> whenSecretsLoaded;
};

// The one coordinator of the program: it owns the API facade, the connection manager, the
// status-bar item and its popover, the updater hook, the in-memory log and the status poll.
// The screens reach it through the models of app/models. Main thread only.
//
// Observable state (Qt properties with change signals): inActivity, lastConnectionErrorMessage
// and hasConnectionIssue; the tunnel's state through the connection manager's own.
class AppDelegate final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool inActivity READ inActivity NOTIFY inActivityChanged)
    Q_PROPERTY(QString lastConnectionErrorMessage READ lastConnectionErrorMessageText NOTIFY
                   lastConnectionErrorMessageChanged)
    Q_PROPERTY(bool hasConnectionIssue READ hasConnectionIssue WRITE setHasConnectionIssue NOTIFY
                   hasConnectionIssueChanged)

public:
    using Services = AppDelegateServices;
    using DisconnectCompletion = ConnectionManager::StopCompletion;

    enum class TerminateReply { terminateCancel, terminateNow, terminateLater };

    // While the keyring is locked, it is looked at again this often for the token.
    static constexpr double keyringRetryInterval = 2;
    // Quitting waits this long at most for the tunnel's disconnect and the analytics flush,
    // which run side by side; then it quits anyway. What wasn't sent waits on disk.
    static constexpr double terminationTimeout = 5;
    // The install-attribution request may hold the interface back this long at most.
    static constexpr double attributionTimeout = 10;

    explicit AppDelegate(Services services = {});
    ~AppDelegate() override;
    AppDelegate(const AppDelegate &) = delete;
    AppDelegate &operator=(const AppDelegate &) = delete;

    // --- data ------------------------------------------------------------------------------
    // Null until the launch has made it.
    MarrowvaneApi *api() const { return m_api.get(); }
    LocationCatalogue &locationCatalogue() { return m_locationCatalogue; }
    bool isLoggingIn() const { return false; }
    bool inActivity() const { return m_inActivity; }
    ConnectionManager &vpnConnection() { return *m_vpnConnection; }
    const ConnectionManager &vpnConnection() const { return *m_vpnConnection; }
    const std::optional<QString> &lastConnectionErrorMessage() const {
        return m_lastConnectionErrorMessage;
    }
    // Empty without a message.
    QString lastConnectionErrorMessageText() const {
        return m_lastConnectionErrorMessage.value_or(QString());
    }
    void setLastConnectionErrorMessage(const std::optional<QString> &message);
    bool hasConnectionIssue() const { return m_hasConnectionIssue; }
    void setHasConnectionIssue(bool hasIssue);
    // Null until the launch has made it, and when there is no tray item to make.
    StatusbarControl *appStatusbar() const { return m_appStatusbar.get(); }
    AppSeams &seams() { return *m_seams; }
    Updater *updater() const { return m_services.updater; }
    const QString &logFileDir() const { return m_logFileDir; }
    MemoryLogRecorder &memoryLog() { return m_memoryLog; }
    bool reloadUser() const;
    void setReloadUser(bool reload);
    // The running status poll's interval in seconds, or none without a poll.
    std::optional<double> statusTimerInterval() const;
    const std::set<AppActivity> &currentActivities() const { return m_currentActivities; }
    void insertActivity(AppActivity activity);
    void removeActivity(AppActivity activity);
    bool didFinishLaunching() const;
    // Why the session ended on its own (device removed, token gone, reload failed): the login
    // screen shows it the next time it shows its form, then clears it.
    const std::optional<QString> &pendingLoginErrorMessage() const {
        return m_pendingLoginErrorMessage;
    }
    void setPendingLoginErrorMessage(const std::optional<QString> &message);
    // The kill switch holds the machine's traffic while no tunnel of ours is up: the
    // service can't be reached, and that says nothing of the network.
    bool isHeldByKillSwitch() const;
    // Read through to the connection manager, whose signals tell the changes.
    VpnConnectionStatus vpnStatus() const;
    std::optional<QDateTime> connectedDate() const;
    bool showVpnProfileInstallView() const { return m_vpnConnection->showVpnProfileInstallView(); }
    bool showKeychainAccessView() const { return m_vpnConnection->showKeychainAccessView(); }

    // --- launch ----------------------------------------------------------------------------
    void applicationDidFinishLaunching();
    // Posts "inActivityChanged" (and the signal) when the value changes, unless silent.
    void setInActivity(bool value, bool silent);
    // Opens the first popover once nothing of the start-up is pending; once per process.
    void showPopoverAfterLaunch();
    void setupLogging();
    void checkForUpdateOnFirstStart();
    // Every "{appName}" of a menu title replaced by the program's name.
    static QString replaceAppNamePlaceholders(const QString &title);

    // --- session ---------------------------------------------------------------------------
    bool checkLoginData();
    void performLogin(const QString &username, const QString &password, bool resetDevices,
                      bool qlImport, UserCompletion onCompletion);
    void createUser(const QString &email, const QString &password, ErrorCompletion onCompletion);
    void updateUser(UserCompletion onCompletion);
    void loginWithKeychainData();
    // The keyring was locked when the token was to be read: the keyring notice shows, and
    // the token is taken up as soon as the keyring is unlocked.
    bool isWaitingForKeyring() const;
    // Looks at the keyring now rather than at the next retry (the notice's button).
    void retryKeyring();
    void performLogout(std::optional<ApiError> error);
    // The sign-up form's passwords leave memory (at log-out and when the popover closes).
    void forgetSignupPasswords();
    void updateStatus(StatusCompletion onCompletion = {});
    void updateStatusAtLaunch(std::optional<ApiError> error);
    void reloadCurrentUser();
    // The location lists' filter: acts on the errors the program handles, then calls `then`.
    void checkApiError(const std::optional<ApiError> &error, const std::function<void()> &then);
    void statusTimerCallback();
    void applicationDidBecomeActive();
    void applicationDidResignActive();
    void handleDeviceRemoved(const ResponseError &error);
    void handleConnectionIssue(const ResponseError &error);
    void fetchDefaultFavoritesIfNeeded();

    // --- connect, disconnect, termination ----------------------------------------------------
    void performConnect(const UILocation &location, ConnectionInitiator initiatedBy);
    void onConnectCompletion(std::optional<ConnectionError> error);
    void performDisconnect(DisconnectCompletion onCompletion = {});
    // A disconnect that no hand of the user's asked for (a banner's page): while the kill
    // switch holds, only the user takes it out, so the block and the blocked-connection screen
    // stay; otherwise as performDisconnect. `asker` names it in the log.
    void performDisconnectUnlessHeld(const QString &asker);
    // The way every quit goes (menu, signals, end of session): disconnect, then quit.
    TerminateReply applicationShouldTerminate();
    void handleAppTerminate();
    // True ends the event loop, once; false goes on running.
    void replyToApplicationShouldTerminate(bool shouldTerminate);
    bool isTerminating() const;

    // --- callbacks ---------------------------------------------------------------------------
    // The updater's feed: the beta feed when "getBetaUpdates" is set, else none (the regular
    // feed of the deployment).
    std::optional<QString> feedUrlString() const;
    void willEnterSleep();
    void didWakeFromSleep();

    // --- main-menu actions -------------------------------------------------------------------
    void showPreferencesAction();
    void showAccountAction();
    void checkForUpdateAction();
    void logoutUserAction();
    void showFeedbackDialog();
    void showFaqAction();
    void showHelpAction();
    void quitAction();

    // --- what the connection manager asks of the screens --------------------------------------
    // Shows the popover, unless a detached window is open or the popover is already shown.
    void showPopover();
    // Has the popover's container choose its screen again (viewUpdateRequested).
    void updateView();
    // The start-up activity that waits for the tunnel facade ends, which may let the popover
    // open.
    void vpnManagerDidFinishInitializing();

    // The text shown when charon can't be reached: what failed and what to do about it.
    static QString charonUnreachableMessage();
    // The text shown when a disconnect could not store the VPN profile (the tunnel went down
    // all the same): `detail` names the file and the reason.
    static QString profileUnwritableMessage(const QString &detail);
    // The text shown when the service's answers at launch could not be decoded.
    static QString serviceUnreadableMessage();
    // The text shown when the settings file did not parse and was set aside.
    static QString settingsSetAsideMessage();

signals:
    void inActivityChanged(bool inActivity);
    void lastConnectionErrorMessageChanged();
    void hasConnectionIssueChanged(bool hasConnectionIssue);
    // The popover's container should choose its screen again.
    void viewUpdateRequested();

private:
    // The parts the delegate hands its work to; they change its state through it.
    friend class AppLaunch;
    friend class AppSession;
    friend class AppTermination;

    // No candidate reached the connection manager: the service's error is acted on, and the
    // user reads why.
    void connectRequestFailed(ConnectPipeline::Failure failure,
                              const std::optional<ApiError> &error);
    void currentActivitiesDidChange();
    void tunnelStatusDidChange();
    void checkCharon();
    // Makes the status-bar item, whose icon follows the connection manager from then on.
    void makeStatusbar();
    void whenSecretsLoaded(std::function<void()> work);
    AppSession &session() { return *m_session; }
    Settings &settings() const;
    UserDefaults &defaults() const;
    Scheduler &scheduler() const;

    Services m_services;
    std::unique_ptr<AppSeams> m_ownSeams;
    AppSeams *m_seams = nullptr;
    // Before what they use, so that they outlive it: the screens still call in while the
    // status-bar item goes.
    std::unique_ptr<AppSession> m_session;
    std::unique_ptr<AppLaunch> m_launch;
    std::unique_ptr<AppTermination> m_termination;
    std::unique_ptr<MarrowvaneApi> m_api;
    LocationCatalogue m_locationCatalogue{[this] { return m_api.get(); }};
    bool m_inActivity = false;
    std::unique_ptr<ConnectionManager> m_vpnConnection;
    std::unique_ptr<ConnectPipeline> m_connectPipeline;
    std::optional<QString> m_lastConnectionErrorMessage;
    std::optional<QString> m_pendingLoginErrorMessage;
    std::unique_ptr<StatusbarControl> m_appStatusbar;
    QString m_logFileDir;
    MemoryLogRecorder m_memoryLog;
    bool m_hasConnectionIssue = false;
    std::set<AppActivity> m_currentActivities{AppActivity::initializingVpnManager};
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
