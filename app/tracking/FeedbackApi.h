#pragma once

#include "app/tracking/ClickData.h"
#include "platform/http/HttpResponse.h"

#include <nlohmann/json.hpp>

#include <QMap>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class HttpClient;

// The client of the install-attribution endpoint, which keeps one click record per install:
// fetch it by click identifier, register a new install, update the record. Every completion
// runs exactly once on the main queue: at once with no record when the request can't be
// formed, else with the reply's record, or none for any reply but a 200 whose body decodes.
// The object may be dropped as soon as a request has started.
class FeedbackApi final {
public:
    using Completion = std::function<void(std::optional<FeedbackItem> item)>;

    // `baseUrl`: the https address of the attribution host with "/v2/feedback". Null client:
    // the process's own.
    explicit FeedbackApi(QString baseUrl,
                         QMap<QString, QString> parameters = {{QStringLiteral("resolve"),
                                                               QStringLiteral("1")}},
                         HttpClient *client = nullptr);

    // The base address of the process's attribution host.
    static QString defaultBaseUrl();

    void getClickData(const QString &clickId, Completion completion);
    void postClickData(const nlohmann::json &parameters, Completion completion);
    // An empty click identifier names no record: nothing is sent.
    void putClickData(const QString &clickId, const ClickData &clickData, Completion completion);

    static std::optional<FeedbackItem> handleResponse(const HttpResponse &response);
    // The base address with the click identifier as one more path segment and "resolve=1";
    // none when the base is no https address.
    static std::optional<QUrl> clickUrl(const QString &baseUrl, const QString &clickId);

    const QString &baseUrl() const { return m_baseUrl; }

private:
    std::optional<QUrl> base() const;
    void send(const struct HttpRequest &request, Completion completion);

    QString m_baseUrl;
    QMap<QString, QString> m_parameters;
    HttpClient *m_client;
};
