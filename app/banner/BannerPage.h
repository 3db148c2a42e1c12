#pragma once

#include "app/banner/Banners.h"

#include <QMap>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

struct User;
class UserDefaults;

// The facts a banner page chooses by: the usage counters (left out once the user declined
// tracking), the locale, the system, and the signed-in user's plan (none: the "unknown"
// values).
struct BannerTargetingSources {
    const User *user = nullptr;
    UserDefaults *defaults = nullptr;  // null: the standard defaults
    QString osVersion;
    QString appBuild;
};
QMap<QString, QString> bannerTargetingParameters(const BannerTargetingSources &sources);

// The targeting parameters as the banner page reads them: "name=value" pairs joined by "&",
// in Base64. Each name and value is percent-encoded whole ("&", "=", "+" and "#" too), so a
// value can never start another parameter, and so is the Base64 text in the address.
QString encodedBannerParameters(const QMap<QString, QString> &parameters);

// The longest page address a banner loads, in encoded characters. The targeting parameters
// take a few hundred; the rest is room for the stored banner settings. Far longer addresses
// are refused by servers and slow to hand around.
inline constexpr qsizetype kMaxBannerAddressLength = 8 * 1024;

// "https://" + the banner content host + "/html/popup.html?zoneid=<id>&params=<encoded>";
// none when that makes no address or one longer than kMaxBannerAddressLength.
std::optional<QUrl> bannerPageUrl(int zoneId, const QMap<QString, QString> &parameters);

// The content host's number for the zone in the environment the defaults hold under
// "environment"; a missing or unknown environment is live. Null: the standard defaults.
int bannerZoneIdentifier(BannerZone zone, UserDefaults *defaults = nullptr);

// The zone's page address with the targeting parameters, a stored banner setting replacing
// a parameter of the same name. A setting that would make the address too long is left out
// (and logged by its length), so that the banner still loads.
std::optional<QUrl> bannerPageUrl(BannerZone zone, QMap<QString, QString> targeting,
                                  UserDefaults *defaults = nullptr);

// Whether a page at `url` is the banner content host itself: https, with its host and port.
// Only such a page's commands are obeyed.
bool isBannerOrigin(const QUrl &url);

// How one banner ends: its caller hears the reason exactly once, whether the page closes it,
// the user closes its window or it times out; a page that cancels or converts has the
// connection taken down before the caller hears of it.
class BannerClosing final {
public:
    using CloseCallback = std::function<void(BannerCloseReason reason)>;

    BannerClosing(CloseCallback onClose, std::function<void()> disconnect);

    // The page's own result.
    void closePopup(BannerCloseReason reason);
    // The window went away by other means: the user's close counts as "ok".
    void windowClosed() { finish(BannerCloseReason::ok); }
    // The page never loaded, or never asked to be shown in time.
    void timedOut() { finish(BannerCloseReason::timeout); }

    bool isClosed() const { return m_closed; }

private:
    void finish(BannerCloseReason reason);

    CloseCallback m_onClose;
    std::function<void()> m_disconnect;
    bool m_closed = false;
};
