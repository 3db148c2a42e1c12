#include "app/links/DefaultBrowser.h"

#include "api/client/MarrowvaneApi.h"
#include "app/links/LinkResolver.h"
#include "app/tracking/TrackingDefaults.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"

#include <QDesktopServices>

static const Log defaultBrowserLog("DefaultBrowser");

namespace {

struct PageName {
    ApiPage page;
    const char *identifier;
};

constexpr PageName kPages[] = {
    {ApiPage::upgrade, "go_purchase"},
    {ApiPage::account, "go_account"},
    {ApiPage::devices, "go_account_add_devices_macos"},
    {ApiPage::imprint, "go_imprint"},
    {ApiPage::help, "go_help"},
    {ApiPage::privacyPolicy, "go_privacy_policy"},
    {ApiPage::cookiePolicy, "go_cookie_policy"},
    {ApiPage::support, "go_support"},
    {ApiPage::terms, "go_terms_of_service"},
    {ApiPage::referFriend, "refer_a_friend_mac"},
    {ApiPage::faq, "go_faq"},
    {ApiPage::helpGuides, "go_guide_mac7"},
    {ApiPage::recoverByEmail, "go_account_recover_email"},
};

QString encoded(const QString &text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// An address carrying a token is written to the log without its query.
QString loggable(const QUrl &url) {
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

}  // namespace

QString linkIdentifier(ApiPage page) {
    for (const PageName &name : kPages) {
        if (name.page == page) return QString::fromLatin1(name.identifier);
    }
    return {};
}

std::optional<ApiPage> apiPageFromLinkIdentifier(const QString &identifier) {
    for (const PageName &name : kPages) {
        if (identifier == QLatin1String(name.identifier)) return name.page;
    }
    return std::nullopt;
}

QString encodedQuery(const QueryItems &items) {
    QStringList parts;
    for (const auto &[name, value] : items) parts << encoded(name) + '=' + encoded(value);
    return parts.join(QLatin1Char('&'));
}

void appendQueryItems(QUrl &url, const QueryItems &items) {
    if (items.isEmpty()) return;
    QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty()) query += QLatin1Char('&');
    url.setQuery(query + encodedQuery(items), QUrl::TolerantMode);
}

DefaultBrowser::DefaultBrowser(HttpClient *client, UserDefaults *defaults)
    : m_client(client), m_defaults(defaults) {}

DefaultBrowser::~DefaultBrowser() = default;

UserDefaults &DefaultBrowser::defaults() const {
    return m_defaults ? *m_defaults : UserDefaults::standard();
}

bool DefaultBrowser::isOpenable(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

bool DefaultBrowser::mayCarryToken(const QUrl &url) {
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https")) return false;
    const QString host = url.host().toLower();
    if (host.isEmpty()) return false;
    const QStringList domains =
        DeploymentSettings::shared().serviceWebDomains.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString domain : domains) {
        domain = domain.trimmed().toLower();
        if (domain.isEmpty()) continue;
        if (host == domain || host.endsWith(QLatin1Char('.') + domain)) return true;
    }
    return false;
}

bool DefaultBrowser::openUrl(const QUrl &url) {
    if (!isOpenable(url)) {
        defaultBrowserLog.warning("refused to open " + loggable(url));
        return false;
    }
    return QDesktopServices::openUrl(url);
}

std::optional<QUrl> DefaultBrowser::addressWithParameters(
    const QString &address, const std::optional<QVariantMap> &parameters) const {
    QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid()) return std::nullopt;
    if (parameters) {
        QueryItems items;
        for (auto it = parameters->begin(); it != parameters->end(); ++it) {
            items.append({it.key(), it.value().toString()});
        }
        if (const auto clickId = TrackingDefaults::shareableClickId(defaults())) {
            items.append({QStringLiteral("clickid"), *clickId});
            items.append({QStringLiteral("channel"), QStringLiteral("client")});
            items.append({QStringLiteral("os"), QStringLiteral("mac")});
        }
        appendQueryItems(url, items);
    }
    return url;
}

void DefaultBrowser::openAddress(const QString &address,
                                 const std::optional<QVariantMap> &parameters) {
    defaultBrowserLog.trace();
    const auto url = addressWithParameters(address, parameters);
    if (!url) return;
    if (!isOpenable(*url)) {
        defaultBrowserLog.warning("refused to open " + loggable(*url));
        return;
    }
    if (parameters && parameters->contains(QStringLiteral("auth")) && !mayCarryToken(*url)) {
        // Never hand a sign-in to a host that isn't the service's.
        defaultBrowserLog.error("refused to sign in on " + loggable(*url));
        QVariantMap without = *parameters;
        without.remove(QStringLiteral("auth"));
        if (const auto plain = addressWithParameters(address, without)) openUrl(*plain);
        return;
    }
    openUrl(*url);
}

void DefaultBrowser::withToken(std::function<void(std::optional<QString> token)> then) {
    MarrowvaneApi *api = m_apiSource ? m_apiSource() : nullptr;
    if (!api) return;
    api->getAuthToken(
        [then = std::move(then)](std::optional<QString> token, std::optional<ApiError>) {
            if (token && !token->isEmpty()) {
                then(std::move(token));
            } else {
                defaultBrowserLog.error("Could not get temporary auth token.");
                then(std::nullopt);
            }
        });
}

void DefaultBrowser::openAddressAuthenticated(const QString &address) {
    defaultBrowserLog.trace();
    withToken([this, address](std::optional<QString> token) {
        if (token) {
            openAddress(address, QVariantMap{{QStringLiteral("auth"), *token}});
        } else {
            openAddress(address);
        }
    });
}

void DefaultBrowser::openPage(ApiPage page, const std::optional<QVariantMap> &parameters) {
    defaultBrowserLog.trace();
    openResolved(page, parameters, std::nullopt);
}

void DefaultBrowser::openPageAuthenticated(ApiPage page,
                                           const std::optional<QVariantMap> &parameters) {
    defaultBrowserLog.trace();
    withToken([this, page, parameters](std::optional<QString> token) {
        openResolved(page, parameters, token);
    });
}

void DefaultBrowser::openResolved(ApiPage page, const std::optional<QVariantMap> &parameters,
                                  const std::optional<QString> &token) {
    LinkResolver resolver(m_client, m_defaults);
    resolver.resolve(linkIdentifier(page), std::nullopt,
                     [this, parameters, token](std::optional<QString> address) {
                         if (!address) return;
                         std::optional<QVariantMap> withAuth = parameters;
                         if (token) {
                             if (!withAuth) withAuth = QVariantMap();
                             withAuth->insert(QStringLiteral("auth"), *token);
                         }
                         openAddress(*address, withAuth);
                     });
}

QString DefaultBrowser::directLinkUrl(ApiPage page) const {
    return LinkResolver(m_client, m_defaults).directLinkUrl(page);
}
