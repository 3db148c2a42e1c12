/*
 * Gives the location lists one place to reach the application delegate. shared() prefers a host
 * set from outside and otherwise falls back to an owned one, which forwards to the delegate, or
 * does next to nothing while there is none.
 */
#include "app/ui/locations/LocationListHost.h"

#include "app/controller/AppDelegate.h"
#include "app/controller/AppSeams.h"
#include "app/tracking/UsageAnalytics.h"
#include "platform/log/Log.h"

#include <memory>

namespace {

const Log logger("LocationListHost");

class DelegateHost final : public LocationListHost {
public:
    explicit DelegateHost(AppDelegate *app) : m_app(app) {}

    MarrowvaneApi *api() override { return m_app ? m_app->api() : nullptr; }
    void checkLoginData() override {
        if (m_app) m_app->checkLoginData();
    }
    void checkApiError(const std::optional<ApiError> &error,
                       const std::function<void()> &then) override {
        // Without a delegate the continuation still runs; otherwise a caller waiting in `then`
        // would never get its answer.
        if (m_app) {
            m_app->checkApiError(error, then);
        } else if (then) {
            then();
        }
    }
    void performConnect(const UILocation &location, ConnectionInitiator initiatedBy) override {
        if (m_app) m_app->performConnect(location, initiatedBy);
    }
    void sendObjectClicked(ListClickSource source) override {
        if (m_app) m_app->seams().analytics().sendObjectClicked(source);
    }
    void sendServerFull(ConnectionTrackingInfo info) override {
        if (m_app) m_app->seams().analytics().sendServerFull(info.type, info.source);
    }
    void sendConnectionAttempt(ConnectionTrackingInfo info) override {
        if (m_app) m_app->seams().analytics().sendConnectionAttempt(info.type, info.source);
    }

private:
    // Borrowed, not owned: the delegate must outlive this host or be replaced through
    // useAppDelegate.
    AppDelegate *m_app;
};

LocationListHost *&sharedHost() {
    static LocationListHost *host = nullptr;
    return host;
}

// Starts with a null delegate, so shared() has a host to return even before useAppDelegate is
// called.
std::unique_ptr<LocationListHost> &ownHost() {
    static std::unique_ptr<LocationListHost> host = std::make_unique<DelegateHost>(nullptr);
    return host;
}

}  // namespace

LocationListHost &LocationListHost::shared() {
    return sharedHost() ? *sharedHost() : *ownHost();
}

void LocationListHost::setShared(LocationListHost *host) {
    sharedHost() = host;
}

// Destroys the previous owned host, so a reference taken from shared() must not be kept across
// this call. A host given to setShared still comes first.
void LocationListHost::useAppDelegate(AppDelegate *app) {
    logger.trace();
    ownHost() = std::make_unique<DelegateHost>(app);
}
