#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <optional>

// The service's pages the program links to.
enum class ApiPage {
    upgrade,
    account,
    devices,
    imprint,
    help,
    privacyPolicy,
    cookiePolicy,
    support,
    terms,
    referFriend,
    faq,
    helpGuides,
    recoverByEmail,
};

// Opens the service's pages, and plain addresses, in the user's browser.
class PageOpener {
public:
    virtual ~PageOpener() = default;

    // Hands the address to the desktop; false when it is refused or no browser took it.
    virtual bool openUrl(const QUrl &url) = 0;
    // Opens the page, with the parameters and the install's attribution items when
    // parameters are given; nothing when its address can't be resolved.
    virtual void openPage(ApiPage page,
                          const std::optional<QVariantMap> &parameters = std::nullopt) = 0;
    // As openPage, signed in on the page with a temporary authentication token.
    virtual void openPageAuthenticated(
        ApiPage page, const std::optional<QVariantMap> &parameters = std::nullopt) = 0;
    // The page's address at the links service that redirects to the page itself; empty when
    // it can't be built.
    virtual QString directLinkUrl(ApiPage page) const = 0;
};
