#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

// The service's pages the program links to.
enum class ApiPage {
    faq,
    helpGuides,
    help,
    terms,
    privacyPolicy,
    imprint,
    recoverByEmail,
    upgrade,
    devices,
};

// The page's link identifier at the links service.
QString linkIdentifier(ApiPage page);

// Opens pages in the user's browser. Only http and https addresses are handed over; the link
// service that resolves the service's pages comes later, until then those pages open nothing.
class DefaultBrowser {
public:
    virtual ~DefaultBrowser();

    // False when the address is refused or no browser took it.
    virtual bool openUrl(const QUrl &url);
    virtual void openPage(ApiPage page, const QVariantMap &parameters = {});
    // As openPage, signed in on the page with a temporary authentication token.
    virtual void openPageAuthenticated(ApiPage page, const QVariantMap &parameters = {});
    // The page's address at the links service that redirects to the page itself, with the
    // install's click identifier when one is stored; empty when it can't be built.
    virtual QString directLinkUrl(ApiPage page) const;

    static bool isOpenable(const QUrl &url);
};
