#include "app/links/LinkResolver.h"

#include "app/core/settings/Settings.h"
#include "app/core/support/AppEnvironment.h"
#include "app/core/support/MVConstants.h"
#include "app/tracking/TrackingDefaults.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpRequest.h"
#include "platform/input/OutsideJson.h"
#include "platform/log/Log.h"

#include <nlohmann/json.hpp>

#include <QLocale>
#include <utility>

static const Log linkResolverLog("LinkResolver");

namespace {

std::optional<QString> requiredText(const nlohmann::json &object, const char *key, bool *ok) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        *ok = false;
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

// Absent and null read as no value; any other type refuses the record.
std::optional<QString> optionalText(const nlohmann::json &object, const char *key, bool *ok) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
        *ok = false;
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

std::optional<LinkItem> LinkItem::decode(const QByteArray &body) {
    const nlohmann::json json = OutsideJson::document(body);
    if (!json.is_object()) return std::nullopt;
    const auto id = json.find("id");
    if (id == json.end() || !id->is_number_integer()) return std::nullopt;
    bool ok = true;
    LinkItem item;
    item.id = id->get<qint64>();
    item.name = requiredText(json, "name", &ok).value_or(QString());
    item.description = requiredText(json, "description", &ok).value_or(QString());
    item.url = requiredText(json, "url", &ok).value_or(QString());
    item.environment = requiredText(json, "environment", &ok).value_or(QString());
    item.parsedURL = requiredText(json, "parsedURL", &ok).value_or(QString());
    item.en = optionalText(json, "en", &ok);
    item.de = optionalText(json, "de", &ok);
    item.it = optionalText(json, "it", &ok);
    item.es = optionalText(json, "es", &ok);
    item.fr = optionalText(json, "fr", &ok);
    item.ro = optionalText(json, "ro", &ok);
    item.pl = optionalText(json, "pl", &ok);
    item.ru = optionalText(json, "ru", &ok);
    if (!ok) return std::nullopt;
    return item;
}

QString LinkItem::localizedUrl(const QString &languageCode) const {
    const std::pair<const char *, const std::optional<QString> *> languages[] = {
        {"en", &en}, {"de", &de}, {"it", &it}, {"es", &es},
        {"fr", &fr}, {"ro", &ro}, {"pl", &pl}, {"ru", &ru},
    };
    for (const auto &[code, address] : languages) {
        if (languageCode == QLatin1String(code) && *address && !(*address)->isEmpty()) {
            return **address;
        }
    }
    return parsedURL;
}

LinkResolver::LinkResolver(HttpClient *client, UserDefaults *defaults)
    : m_client(client), m_defaults(defaults) {}

UserDefaults &LinkResolver::defaults() const {
    return m_defaults ? *m_defaults : UserDefaults::standard();
}

QString LinkResolver::linksBaseUrl() const {
    // The pages live beside the API the program talks to, so the stored environment is read by
    // the store's own rule.
    return QStringLiteral("https://") +
           MVConstants::apiUrls().hostname(apiEnvironment(Settings::environment(defaults()))) +
           QStringLiteral("/mv/links/");
}

QString LinkResolver::currentLanguageCode() {
    const QLocale locale;
    if (locale.language() == QLocale::C) return {};
    return locale.name().section(QLatin1Char('_'), 0, 0);
}

void LinkResolver::resolve(const QString &identifier, const std::optional<QString> &auth,
                           Completion onCompletion) {
    linkResolverLog.trace();
    // The identifier is one path segment however it is spelt.
    QUrl url(linksBaseUrl() + QString::fromLatin1(QUrl::toPercentEncoding(identifier)),
             QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || identifier.isEmpty()) {
        linkResolverLog.error("no valid links address for " + identifier);
        return;
    }
    HttpRequest request;
    request.method = HttpMethod::get;
    request.url = url;
    request.encoding = ParameterEncoding::url;
    nlohmann::json parameters = nlohmann::json::object();
    if (auth) parameters["auth"] = auth->toStdString();
    if (const auto cid = TrackingDefaults::shareableClickId(defaults()))
        parameters["clickid"] = cid->toStdString();
    parameters["partnersId"] = MVConstants::partnersId;
    request.parameters = std::move(parameters);
    // The token is a sign-in: the logged address never carries it.
    linkResolverLog.debug("GET " + url.toString());
    const QString requestUrl = url.toString();
    HttpClient &client = m_client ? *m_client : HttpClient::shared();
    client.send(request, [requestUrl,
                          onCompletion = std::move(onCompletion)](const HttpResponse &response) {
        linkResolverLog.debug(QStringLiteral("got data: ") +
                              (response.body.isEmpty()
                                   ? QStringLiteral("nil")
                                   : QString::fromUtf8(response.body.left(2048))));
        if (response.status != 200) {
            linkResolverLog.error(QStringLiteral("links endpoint answered %1 for %2")
                                      .arg(response.status)
                                      .arg(requestUrl));
            onCompletion(std::nullopt);
            return;
        }
        const auto item = LinkItem::decode(response.body);
        if (!item) {
            linkResolverLog.error("Error decoding link item for request: " + requestUrl);
            onCompletion(std::nullopt);
            return;
        }
        const QString language = currentLanguageCode();
        onCompletion(language.isEmpty() ? item->parsedURL : item->localizedUrl(language));
    });
}

QString LinkResolver::directLinkUrl(ApiPage page) const {
    QUrl url(linksBaseUrl() + linkIdentifier(page), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return {};
    QueryItems items;
    if (const auto cid = TrackingDefaults::shareableClickId(defaults()))
        items.append({QStringLiteral("clickid"), *cid});
    items.append({QStringLiteral("partnersId"), QString::number(MVConstants::partnersId)});
    items.append({QStringLiteral("redirect"), QStringLiteral("1")});
    appendQueryItems(url, items);
    return url.toString(QUrl::FullyEncoded);
}
