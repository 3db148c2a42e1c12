/*
 * Gives the location lists a single object for reaching the API, login and error checks,
 * connecting and tracking. DelegateHost passes the application calls to an AppDelegate and copes
 * with having none, while tracking goes out as named events built from the rawValue texts.
 * LocationListHost::shared returns the host given to setShared if there is one, else an owned
 * DelegateHost, which useAppDelegate replaces.
 */
#include "app/ui/detached/LocationListHost.h"

#include "app/core/delegate/AppDelegate.h"
#include "app/tracking/NamedTrackingEvent.h"
#include "platform/log/Log.h"

#include <memory>

namespace {

const Log logger("LocationListHost");

// Until the analytics client has these events, they go out by name like the others.
void sendNamed(const QString &name) {
    NamedTrackingEvent(name).send();
}

// Usable with a null delegate, which is how the owned host starts: api() is then null, and the
// login check and connecting do nothing. Tracking does not go through the delegate and is sent
// either way.
class DelegateHost final : public LocationListHost {
public:
    explicit DelegateHost(AppDelegate *app) : m_app(app) {}

    MarrowvaneApi *api() override { return m_app ? m_app->api() : nullptr; }
    void checkLoginData() override {
        if (m_app) m_app->checkLoginData();
    }
    void checkApiError(const std::optional<ApiError> &error,
                       const std::function<void()> &then) override {
        if (m_app) {
            // With a delegate, `then` is left to it. Without one nothing can look at the error, so
            // `then` runs at once; the test for an empty function matters because calling one
            // throws.
            m_app->checkApiError(error, then);
        } else if (then) {
            then();
        }
    }
    void performConnect(const UILocation &location, ConnectionInitiator initiatedBy) override {
        if (m_app) m_app->performConnect(location, initiatedBy);
    }
    void sendObjectClicked(ListClickSource source) override {
        // A click on the search field, for example, goes out as "Object clicked: search".
        sendNamed(QStringLiteral("Object clicked: ") + rawValue(source));
    }
    void sendServerFull(ConnectionTrackingInfo info) override {
        // Both values go into one arg call, which fills %1 and %2 in a single pass, as in "Server
        // full: specificCountry, allServers".
        sendNamed(
            QStringLiteral("Server full: %1, %2").arg(rawValue(info.type), rawValue(info.source)));
    }
    void sendConnectionAttempt(ConnectionTrackingInfo info) override {
        sendNamed(QStringLiteral("Connection attempt: %1, %2")
                      .arg(rawValue(info.type), rawValue(info.source)));
    }

private:
    // Not owned: it has to outlive this host or be replaced through useAppDelegate first.
    AppDelegate *m_app;
};

// Returned by reference so that setShared can assign to it. The pointer is borrowed and is not
// deleted here.
LocationListHost *&sharedHost() {
    static LocationListHost *host = nullptr;
    return host;
}

// Never null, since it starts with a host that has no delegate and is only ever replaced by a new
// one; shared() relies on this when it dereferences it.
std::unique_ptr<LocationListHost> &ownHost() {
    static std::unique_ptr<LocationListHost> host = std::make_unique<DelegateHost>(nullptr);
    return host;
}

}  // namespace

// These texts become part of event names, so changing one changes the event that is sent. With no
// default label, compilers can warn about an enumerator left out; a value outside the enum gives
// an empty string.
QString rawValue(ListClickSource source) {
    switch (source) {
        case ListClickSource::expandButton:
            return QStringLiteral("expandButton");
        case ListClickSource::setFavoriteButton:
            return QStringLiteral("setFavoriteButton");
        case ListClickSource::removeFavoriteButton:
            return QStringLiteral("removeFavoriteButton");
        case ListClickSource::expandServerList:
            return QStringLiteral("expandServerList");
        case ListClickSource::search:
            return QStringLiteral("search");
        case ListClickSource::advancedContextItem:
            return QStringLiteral("advancedContextItem");
        case ListClickSource::contextItemFavorites:
            return QStringLiteral("contextItemFavorites");
        case ListClickSource::contextItemAllServers:
            return QStringLiteral("contextItemAllServers");
        case ListClickSource::contextItemDownloading:
            return QStringLiteral("contextItemDownloading");
        case ListClickSource::contextItemStreaming:
            return QStringLiteral("contextItemStreaming");
        case ListClickSource::contextItemConnectionFeatures:
            return QStringLiteral("contextItemConnectionFeatures");
        case ListClickSource::contextItemSmartRules:
            return QStringLiteral("contextItemSmartRules");
        case ListClickSource::contextItemReferFriend:
            return QStringLiteral("contextItemReferFriend");
    }
    return {};
}

QString rawValue(ConnectionType type) {
    switch (type) {
        case ConnectionType::specificServer:
            return QStringLiteral("specificServer");
        case ConnectionType::specificCountry:
            return QStringLiteral("specificCountry");
        case ConnectionType::specificService:
            return QStringLiteral("specificService");
    }
    return {};
}

QString rawValue(ConnectionSource source) {
    switch (source) {
        case ConnectionSource::favourities:
            return QStringLiteral("favourities");
        case ConnectionSource::allServers:
            return QStringLiteral("allServers");
        case ConnectionSource::forDownloading:
            return QStringLiteral("forDownloading");
        case ConnectionSource::forStreaming:
            return QStringLiteral("forStreaming");
    }
    return {};
}

LocationListHost &LocationListHost::shared() {
    return sharedHost() ? *sharedHost() : *ownHost();
}

void LocationListHost::setShared(LocationListHost *host) {
    // Passing null brings back the owned host.
    sharedHost() = host;
}

void LocationListHost::useAppDelegate(AppDelegate *app) {
    logger.trace();
    // The previous host is destroyed here, so a reference taken from shared() must not be kept
    // across this call. A host given to setShared still takes precedence.
    ownHost() = std::make_unique<DelegateHost>(app);
}
