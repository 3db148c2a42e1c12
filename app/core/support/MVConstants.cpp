/*
 * Supplies the application's fixed values, partly from literals here and partly from the shared
 * deployment settings. The settings are fetched anew in each getter that needs them, so nothing
 * derived from them is cached, while the filter ids and text formats are built once and returned
 * by reference. The list of API addresses feeds the fallback address, and the environment's raw
 * value picks the banner column.
 */
#include "app/core/support/MVConstants.h"

#include "platform/bundle/DeploymentSettings.h"

#include <QGuiApplication>
#include <QHostAddress>
#include <QPalette>

namespace {

const DeploymentSettings &settings() {
    return DeploymentSettings::shared();
}

}  // namespace

Appearance appearanceOf(const QPalette &palette) {
    // Only the lightness of the two colours is compared, on a scale from 0 to 255: a window at 40
    // under text at 230 gives dark, and equal values give light.
    return palette.color(QPalette::Window).lightness() <
                   palette.color(QPalette::WindowText).lightness()
               ? Appearance::dark
               : Appearance::light;
}

Appearance MVConstants::appearance() {
    return appearanceOf(QGuiApplication::palette());
}

QString MVConstants::updateFeedUrl() {
    return QStringLiteral("https://") + settings().updateHost + QStringLiteral("/quorlin.xml");
}

QString MVConstants::consumerKey() {
    return settings().oauthConsumerKey;
}
QString MVConstants::consumerSecret() {
    return settings().oauthConsumerSecret;
}
QString MVConstants::analyticsTokenBeta() {
    return settings().analyticsTokenBeta;
}
QString MVConstants::analyticsTokenDev() {
    return settings().analyticsTokenDevStaging;
}
QString MVConstants::analyticsTokenLive() {
    return settings().analyticsTokenLive;
}
QString MVConstants::analyticsServerUrl() {
    return settings().analyticsProxyUrl;
}

QString MVConstants::helpDeskUrl() {
    return QStringLiteral("https://") + settings().helpDeskHost;
}

ApiUrl MVConstants::apiUrls() {
    return ApiUrl(settings().apiHostLive, settings().apiHostBeta, settings().apiHostDev,
                  settings().apiHostStaging);
}

const FilterIds &MVConstants::filterIds() {
    static const FilterIds ids{.smartServersCandidates = 51,
                               .generalCountriesAll = 44,
                               .generalServersCandidatesPerCountry = 45,
                               .generalServersPerCountry = 50,
                               .downloadingCountriesAll = 46,
                               .downloadingServersCandidatesPerCountry = 47,
                               .streamingCountriesAll = 48,
                               .streamingServersCandidatesPerCountry = 49,
                               .defaultFavorites = 52};
    return ids;
}

QStringList MVConstants::expectedApiAddresses() {
    QStringList addresses;
    // An empty setting gives an empty list, and "a, b" gives "a" and "b" without the blank.
    for (const QString &part : settings().expectedApiAddresses.split(',', Qt::SkipEmptyParts)) {
        addresses << part.trimmed();
    }
    return addresses;
}

QString MVConstants::fallbackIpAddress() {
    for (const QString &address : expectedApiAddresses()) {
        // An IPv6 address or a text that does not parse has another protocol and is skipped; with
        // no IPv4 entry the result is an empty string.
        if (QHostAddress(address).protocol() == QAbstractSocket::IPv4Protocol) return address;
    }
    return {};
}

const QTextCharFormat &MVConstants::underlinedWhiteTextAttributes() {
    static const QTextCharFormat format = [] {
        QTextCharFormat result;
        result.setForeground(QColor(Qt::white));
        result.setFontUnderline(true);
        return result;
    }();
    return format;
}

const QTextCharFormat &MVConstants::underlinedTextAttributes() {
    static const QTextCharFormat format = [] {
        QTextCharFormat result;
        result.setFontUnderline(true);
        return result;
    }();
    return format;
}

int MVConstants::BannerID::identifier(BannerZone zone, AppEnvironment environment) {
    // Columns: dev, beta, live, staging.
    static const int table[4][4] = {
        {398, 399, 400, 398},  // startup
        {393, 394, 395, 393},  // beforeConnect
        {387, 388, 389, 387},  // afterConnect
        {390, 391, 392, 390},  // afterDisconnect
    };
    // Both values index the table directly, so the rows must keep the order of BannerZone and the
    // columns that of AppEnvironment's raw values: row 1 with live, raw value 2, gives 395.
    return table[static_cast<int>(zone)][rawValue(environment)];
}
