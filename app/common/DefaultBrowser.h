#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

// The service's pages the program links to.
enum class ApiPage { faq, helpGuides, help, terms, privacyPolicy, imprint };

// Opens pages in the user's browser. Only http and https addresses are handed over; the link
// service that resolves the service's pages comes later, until then those pages open nothing.
class DefaultBrowser {
public:
    virtual ~DefaultBrowser();

    // False when the address is refused or no browser took it.
    virtual bool openUrl(const QUrl &url);
    virtual void openPage(ApiPage page, const QVariantMap &parameters = {});

    static bool isOpenable(const QUrl &url);
};
