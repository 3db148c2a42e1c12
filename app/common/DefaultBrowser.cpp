/*
 * Hands web addresses to the desktop's browser and builds links to the service's pages.
 * isOpenable() is the gate for both: openUrl() refuses what fails it, and directLinkUrl() then
 * returns an empty text. Opening a page by its ApiPage only logs.
 */
#include "app/common/DefaultBrowser.h"

#include "platform/bundle/DeploymentSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"

#include <QDesktopServices>
#include <QUrlQuery>

static const Log logger("DefaultBrowser");

DefaultBrowser::~DefaultBrowser() = default;

bool DefaultBrowser::isOpenable(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

bool DefaultBrowser::openUrl(const QUrl &url) {
    if (!isOpenable(url)) {
        logger.warning("refused to open " + url.toDisplayString());
        return false;
    }
    return QDesktopServices::openUrl(url);
}

void DefaultBrowser::openPage(ApiPage page, const QVariantMap &) {
    logger.debug(QString("no link for page %1 yet").arg(int(page)));
}

void DefaultBrowser::openPageAuthenticated(ApiPage page, const QVariantMap &parameters) {
    openPage(page, parameters);
}

QString linkIdentifier(ApiPage page) {
    switch (page) {
        case ApiPage::faq:
            return QStringLiteral("go_faq");
        case ApiPage::helpGuides:
            return QStringLiteral("go_guide_mac7");
        case ApiPage::help:
            return QStringLiteral("go_help");
        case ApiPage::imprint:
            return QStringLiteral("go_imprint");
        case ApiPage::terms:
            return QStringLiteral("go_terms_of_service");
        case ApiPage::privacyPolicy:
            return QStringLiteral("go_privacy_policy");
        case ApiPage::recoverByEmail:
            return QStringLiteral("go_account_recover_email");
        case ApiPage::upgrade:
            return QStringLiteral("go_purchase");
        case ApiPage::devices:
            return QStringLiteral("go_account_add_devices_macos");
    }
    // Only a value outside the enum gets here.
    return {};
}

QString DefaultBrowser::directLinkUrl(ApiPage page) const {
    QUrl url(QStringLiteral("https://") + DeploymentSettings::shared().linkHost +
             QStringLiteral("/mv/links/") + linkIdentifier(page));
    // With an empty link host the address has no host either, so it fails here and the caller gets
    // an empty text.
    if (!isOpenable(url)) return {};
    QUrlQuery query;
    const QString clickId =
        UserDefaults::standard().stringForKey(QStringLiteral("cid")).value_or(QString());
    // With "abc" stored under "cid" the query is "clickid=abc&partnersId=2&redirect=1"; with
    // nothing stored it starts at partnersId.
    if (!clickId.isEmpty()) query.addQueryItem(QStringLiteral("clickid"), clickId);
    query.addQueryItem(QStringLiteral("partnersId"), QStringLiteral("2"));
    query.addQueryItem(QStringLiteral("redirect"), QStringLiteral("1"));
    url.setQuery(query);
    return url.toString();
}
