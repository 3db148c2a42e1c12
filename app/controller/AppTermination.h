#pragma once

#include <memory>

class AppDelegate;

// The quit of the application's delegate: the tunnel's disconnect and the analytics flush run
// side by side within one deadline, then the event loop ends, once. Main thread only.
class AppTermination final {
public:
    explicit AppTermination(AppDelegate &app);
    ~AppTermination();
    AppTermination(const AppTermination &) = delete;
    AppTermination &operator=(const AppTermination &) = delete;

    // False when a termination had already begun.
    bool begin();
    bool isTerminating() const { return m_terminating; }
    void handleAppTerminate();
    // True ends the event loop, once; false goes on running.
    void replyToApplicationShouldTerminate(bool shouldTerminate);
    // The tunnel has reported a status: a termination waiting for its end goes on.
    void tunnelStatusDidChange();

private:
    bool tunnelIsDown() const;
    // Ends the event loop, once.
    void quitNow();

    AppDelegate &m_app;
    bool m_terminating = false;
    bool m_quitRequested = false;
    // False from the start of a termination until the analytics flush has completed.
    bool m_analyticsFlushed = true;
    bool m_quitDone = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
