#pragma once

#include "app/core/interfaces/PageOpener.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <optional>

class HttpClient;
class LinkResolver;
class MarrowvaneApi;
class UserDefaults;

// The page's link identifier at the links service.
QString linkIdentifier(ApiPage page);
// The page of exactly that link identifier (case matters); none for any other text.
std::optional<ApiPage> apiPageFromLinkIdentifier(const QString &identifier);

// Query items in order, each name and value percent-encoded whole, so that an "&", "=", "+"
// or "#" inside one can never start another item.
using QueryItems = QList<QPair<QString, QString>>;
QString encodedQuery(const QueryItems &items);
// Appends the items behind the address's own query.
void appendQueryItems(QUrl &url, const QueryItems &items);

// Opens the service's pages, and plain addresses, in the user's browser. A page's address
// comes from the links service; a signed-in page gets a temporary token as "auth", but only
// when the address is https on one of the service's web domains. Only http and https
// addresses with a host are ever handed to the browser.
class DefaultBrowser : public PageOpener {
public:
    // Asks for the API facade at each use; none before the launch has made it.
    using ApiSource = std::function<MarrowvaneApi *()>;

    // Null: the process's HTTP client and standard defaults.
    explicit DefaultBrowser(HttpClient *client = nullptr, UserDefaults *defaults = nullptr);
    ~DefaultBrowser() override;

    void setApiSource(ApiSource source) { m_apiSource = std::move(source); }

    // Hands the address to the desktop; false when it is refused or no browser took it.
    bool openUrl(const QUrl &url) override;
    // Opens the address text, with the parameters and then the install's attribution items
    // when parameters are given (an empty map too); without them the address stays as it is.
    // A user who declined tracking gets no attribution items.
    void openAddress(const QString &address,
                     const std::optional<QVariantMap> &parameters = std::nullopt);
    // As openAddress, signed in with a temporary token; without one, not signed in.
    void openAddressAuthenticated(const QString &address);
    // Resolves the page's address and opens it as openAddress does; nothing when it can't be
    // resolved.
    void openPage(ApiPage page,
                  const std::optional<QVariantMap> &parameters = std::nullopt) override;
    // As openPage, signed in on the page with a temporary authentication token. Nothing at all
    // before the API facade exists.
    void openPageAuthenticated(
        ApiPage page, const std::optional<QVariantMap> &parameters = std::nullopt) override;
    // The page's address at the links service that redirects to the page itself, with the
    // install's click identifier when one is stored and tracking wasn't declined; empty when it
    // can't be built.
    QString directLinkUrl(ApiPage page) const override;

    // The address with the parameters and attribution items; none when it is no address.
    std::optional<QUrl> addressWithParameters(const QString &address,
                                              const std::optional<QVariantMap> &parameters) const;

    static bool isOpenable(const QUrl &url);
    // https, with a host equal to or under one of the deployment's service web domains.
    static bool mayCarryToken(const QUrl &url);

private:
    void openResolved(ApiPage page, const std::optional<QVariantMap> &parameters,
                      const std::optional<QString> &token);
    void withToken(std::function<void(std::optional<QString> token)> then);
    UserDefaults &defaults() const;

    HttpClient *m_client;
    UserDefaults *m_defaults;
    ApiSource m_apiSource;
};
