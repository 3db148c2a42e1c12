/*
 * Builds the address of a banner page, tells whether an address belongs to the banner host, and
 * ends a banner once. The targeting parameters are gathered into a map; the zone overload of
 * bannerPageUrl adds the stored banner settings that fit, and the overload taking a number encodes
 * the map into the query and enforces the length limit. BannerClosing stands apart from this: it
 * holds the callbacks of one banner and lets only the first close through.
 */
#include "app/banner/BannerPage.h"

#include "api/model/User.h"
#include "app/banner/BannerVocabulary.h"
#include "app/core/settings/Settings.h"
#include "app/core/support/AppEnvironment.h"
#include "app/core/support/MVConstants.h"
#include "app/tracking/TrackingDefaults.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/defaults/UserDefaultKeys.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"

#include <QLocale>

#include <QStringList>

static const Log bannerPageLog("BannerPage");

QMap<QString, QString> bannerTargetingParameters(const BannerTargetingSources &sources) {
    UserDefaults &defaults = sources.defaults ? *sources.defaults : UserDefaults::standard();
    const auto counter = [&](const QString &key) {
        return QString::number(defaults.integerForKey(key));
    };
    const QString unknown = QStringLiteral("unknown");
    // The page reads these two with the service's own spelling.
    const QString unkown = QStringLiteral("unkown");
    const QLocale locale;
    // The C locale's name is "C", which would otherwise go out as a language. For a locale named
    // "de_AT" the part before the underscore, "de", is sent.
    const QString language =
        locale.language() == QLocale::C ? QString() : locale.name().section(QLatin1Char('_'), 0, 0);
    const QString region = locale.territory() == QLocale::AnyTerritory
                               ? QString()
                               : QLocale::territoryToCode(locale.territory());

    // QMap keeps its keys sorted, so equal parameters give the same address whatever the order of
    // the inserts.
    QMap<QString, QString> parameters;
    // The counters tell how the program is used: they stay home once tracking is declined.
    if (!TrackingDefaults::trackingDeclined(defaults)) {
        parameters.insert("Connection_attempts",
                          counter(rawValue(UserDefaultKeys::connectionAttemptsTotal)));
        parameters.insert("Successful_connections",
                          counter(rawValue(UserDefaultKeys::totalSuccesfullConnections)));
        parameters.insert("Application_launches", counter(rawValue(UserDefaultKeys::appLaunches)));
    }
    parameters.insert("Client_Language", language.isEmpty() ? unknown : language);
    parameters.insert("Country", region.isEmpty() ? unknown : region);
    parameters.insert("os_version", sources.osVersion);
    parameters.insert("App Version", sources.appBuild.isEmpty() ? unknown : sources.appBuild);
    if (const User *user = sources.user) {
        const Subscription &subscription = user->subscription;
        parameters.insert("Plan_ID", QString::number(subscription.product.plan.id));
        // The free plan is tested first: a free plan gives "free" even when the subscription is
        // inactive, and a plan that is not free counts as "paid" only while active.
        parameters.insert("Plan_Type", subscription.product.plan.isFree ? QStringLiteral("free")
                                       : subscription.active            ? QStringLiteral("paid")
                                                                        : unkown);
        parameters.insert("Product_ID", QString::number(subscription.product.id));
        // Derived from the cancel date alone: having one, past or future, gives "true".
        parameters.insert("Autorenewal Disabled", subscription.isCanceled()
                                                      ? QStringLiteral("true")
                                                      : QStringLiteral("false"));
        parameters.insert("Days Left", QString::number(subscription.daysLeft));
    } else {
        parameters.insert("Plan_ID", unknown);
        parameters.insert("Plan_Type", unkown);
        parameters.insert("Product_ID", unkown);
        parameters.insert("Autorenewal Disabled", unknown);
        parameters.insert("Days Left", unknown);
    }
    return parameters;
}

// Each key and value is percent-encoded before joining, so a "&" or "=" inside one can't be taken
// for a separator: the key "a b" with the value "1&2" becomes "a%20b=1%262". The joined text is
// then Base64-encoded as a whole. An empty map gives an empty string.
QString encodedBannerParameters(const QMap<QString, QString> &parameters) {
    QStringList pairs;
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        pairs << QString::fromLatin1(QUrl::toPercentEncoding(it.key())) + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(it.value()));
    }
    return QString::fromLatin1(pairs.join(QLatin1Char('&')).toUtf8().toBase64());
}

std::optional<QUrl> bannerPageUrl(int zoneId, const QMap<QString, QString> &parameters) {
    const QString encoded = encodedBannerParameters(parameters);
    QUrl url(QStringLiteral("https://") + DeploymentSettings::shared().bannerHost +
                 QStringLiteral("/html/popup.html"),
             QUrl::StrictMode);
    // An empty banner host still leaves a path to parse, so the host is tested on its own.
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    // Base64 uses "+", "/" and "=", which have meanings of their own in a query, so the text is
    // percent-encoded once more.
    url.setQuery(QStringLiteral("zoneid=%1&params=").arg(zoneId) +
                     QString::fromLatin1(QUrl::toPercentEncoding(encoded)),
                 QUrl::StrictMode);
    // Measures the finished address, since both encodings lengthen the parameters.
    if (!url.isValid() || url.toEncoded().size() > kMaxBannerAddressLength) return std::nullopt;
    return url;
}

int bannerZoneIdentifier(BannerZone zone, UserDefaults *defaults) {
    // A zone of another environment than the API's would show that environment's banners.
    return MVConstants::BannerID::identifier(
        zone, Settings::environment(defaults ? *defaults : UserDefaults::standard()));
}

// Adds the stored settings one at a time in the order they are listed. A setting that would make
// the address too long is left out, and later, shorter ones are still tried. `targeting` thus only
// ever holds a set that has already given an address. If the targeting alone gives none, there is
// no page at all.
std::optional<QUrl> bannerPageUrl(BannerZone zone, QMap<QString, QString> targeting,
                                  UserDefaults *defaults) {
    const int zoneId = bannerZoneIdentifier(zone, defaults);
    if (!bannerPageUrl(zoneId, targeting)) return std::nullopt;
    const BannerSettings stored(defaults);
    for (auto it = stored.settings().begin(); it != stored.settings().end(); ++it) {
        // Tried on a copy, so a setting that doesn't fit leaves the accepted set untouched. A
        // setting with the key of a targeting parameter replaces its value.
        QMap<QString, QString> with = targeting;
        with.insert(it.key(), it.value());
        if (!bannerPageUrl(zoneId, with)) {
            // Only the lengths are logged, not the setting's name or value.
            bannerPageLog.warning(
                QStringLiteral("A banner setting (name of %1, value of %2 characters) "
                               "is left out of the page address: too long")
                    .arg(it.key().size())
                    .arg(it.value().size()));
            continue;
        }
        targeting = std::move(with);
    }
    return bannerPageUrl(zoneId, targeting);
}

// Compares scheme, host and port and ignores the path. The port defaults to 443 on both sides, so
// an address with ":443" equals one without a port. The whole host must match, so a subdomain of
// the banner host doesn't count.
bool isBannerOrigin(const QUrl &url) {
    const QUrl host(QStringLiteral("https://") + DeploymentSettings::shared().bannerHost,
                    QUrl::StrictMode);
    return url.isValid() && host.isValid() && !host.host().isEmpty() &&
           url.scheme() == QLatin1String("https") &&
           url.host().compare(host.host(), Qt::CaseInsensitive) == 0 &&
           url.port(443) == host.port(443);
}

BannerClosing::BannerClosing(CloseCallback onClose, std::function<void()> disconnect)
    : m_onClose(std::move(onClose)), m_disconnect(std::move(disconnect)) {}

// Cancel and convert disconnect first, then report the close; other reasons only report it. Later
// calls do nothing, so a second cancel doesn't disconnect again.
void BannerClosing::closePopup(BannerCloseReason reason) {
    if (m_closed) return;
    if ((reason == BannerCloseReason::cancel || reason == BannerCloseReason::convert) &&
        m_disconnect) {
        m_disconnect();
    }
    // finish tests m_closed again, which covers a disconnect callback that has itself finished the
    // banner.
    finish(reason);
}

// Ends the banner without disconnecting, whatever the reason. The flag is set before the callback
// runs, so the callback is called at most once; an empty callback is allowed.
void BannerClosing::finish(BannerCloseReason reason) {
    if (m_closed) return;
    m_closed = true;
    // Cleared before the call, so a callback that closes the banner again finds nothing.
    const CloseCallback onClose = std::move(m_onClose);
    m_onClose = nullptr;
    if (onClose) onClose(reason);
}
