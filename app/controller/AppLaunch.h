#pragma once

#include "api/client/ApiCommunicateable.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

class AppDelegate;

// The launch of the application's delegate: the defaults, logging, updater and analytics it
// starts, the API facade and the status-bar item it makes, the sign-in with the stored token
// and the start-up gate after which the first popover opens. Main thread only.
class AppLaunch final {
public:
    explicit AppLaunch(AppDelegate &app);
    ~AppLaunch();
    AppLaunch(const AppLaunch &) = delete;
    AppLaunch &operator=(const AppLaunch &) = delete;

    void applicationDidFinishLaunching();
    void loginWithKeychainData();
    void updateStatusAtLaunch(std::optional<ApiError> error);
    // Opens the first popover once nothing of the start-up is pending; once per process.
    void showPopoverAfterLaunch();
    bool didFinishLaunching() const { return m_didFinishLaunching; }
    void setupLogging();
    void checkForUpdateOnFirstStart();
    // The updater's feed: the beta feed when "getBetaUpdates" is set, else none.
    std::optional<QString> feedUrlString() const;

private:
    void launchContinuation();
    void startUpCompletion(std::optional<User> user, std::optional<ApiError> error);
    // Asks for the status, whose answer ends the launching activity whatever it brought, and
    // shows the start-up banner.
    void finishLaunch();

    AppDelegate &m_app;
    bool m_didFinishLaunching = false;
    QMetaObject::Connection m_updatesConnection;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
