#pragma once

#include "app/links/DefaultBrowser.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class HttpClient;
class UserDefaults;

// One record of the links endpoint. Only `parsedURL` and the language fields are used; the
// rest is decoded so that a record missing any of them is refused as a changed format.
struct LinkItem {
    qint64 id = 0;
    QString name;
    QString description;
    QString url;
    QString environment;
    QString parsedURL;
    std::optional<QString> en, de, it, es, fr, ro, pl, ru;

    // None when a required key is missing or of the wrong type, or the body is no object.
    static std::optional<LinkItem> decode(const QByteArray &body);
    // The non-empty address of exactly that language code ("de", not "DE"), else parsedURL.
    QString localizedUrl(const QString &languageCode) const;
};

// Asks the service's links endpoint for the address of a page, known to the program only by
// its link identifier, and builds the "direct" links that the endpoint answers with a redirect.
// Both carry the install's click identifier, unless the user declined tracking.
class LinkResolver final {
public:
    using Completion = std::function<void(std::optional<QString> address)>;

    // Null: the process's HTTP client and standard defaults.
    explicit LinkResolver(HttpClient *client = nullptr, UserDefaults *defaults = nullptr);

    // "https://" + the API host of the stored environment + "/mv/links/"; a missing or
    // unknown environment reads as live. Looked up at each call, so a change of environment
    // applies to the next link.
    QString linksBaseUrl() const;

    // The completion runs at most once, on the main queue: with the record's address for the
    // current locale's language, or none when the reply is no 200 with a link record. When
    // the identifier makes no valid address nothing is sent and the completion never runs.
    void resolve(const QString &identifier, const std::optional<QString> &auth,
                 Completion onCompletion);

    // The page's address at the links endpoint with "redirect=1"; empty when it can't be built.
    QString directLinkUrl(ApiPage page) const;

    // The language code of the default locale ("de" of "de_CH"); empty for the C locale.
    static QString currentLanguageCode();

private:
    UserDefaults &defaults() const;

    HttpClient *m_client;
    UserDefaults *m_defaults;
};
