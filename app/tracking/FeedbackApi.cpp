/*
 * Reads, creates and updates the click record over HTTPS. Each call builds its request and passes
 * it to send(), which decodes the reply for the completion. An unusable address, a status other
 * than 200, an empty body and a body that does not decode all reach the caller as the same empty
 * result, with no reason given.
 */
#include "app/tracking/FeedbackApi.h"

#include "platform/bundle/DeploymentSettings.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpRequest.h"
#include "platform/runtime/MainQueue.h"

#include <QUrlQuery>

namespace {

// Queued instead of called on the spot, so a refused address is also answered through the main
// queue. The completion must not be empty, as it is run without a check.
void noRecord(FeedbackApi::Completion completion) {
    MainQueue::async([completion = std::move(completion)] { completion(std::nullopt); });
}

std::optional<QUrl> httpsUrl(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

}  // namespace

FeedbackApi::FeedbackApi(QString baseUrl, QMap<QString, QString> parameters, HttpClient *client)
    : m_baseUrl(std::move(baseUrl)), m_parameters(std::move(parameters)), m_client(client) {}

QString FeedbackApi::defaultBaseUrl() {
    return DeploymentSettings::shared().attributionBaseUrl + QStringLiteral("/v2/feedback");
}

std::optional<QUrl> FeedbackApi::base() const {
    return httpsUrl(m_baseUrl);
}

std::optional<QUrl> FeedbackApi::clickUrl(const QString &baseUrl, const QString &clickId) {
    auto url = httpsUrl(baseUrl);
    // An empty identifier would leave the path ending in a slash and name no record.
    if (!url || clickId.isEmpty()) return std::nullopt;
    // The identifier comes from outside: encoded whole, it stays one path segment.
    QString path = url->path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    path += QString::fromLatin1(QUrl::toPercentEncoding(clickId));
    // Strict mode takes the path as already encoded; decoded mode would turn each % into %25. With
    // base path "/v2/feedback" and identifier "a/b" the result is "/v2/feedback/a%2Fb".
    url->setPath(path, QUrl::StrictMode);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("resolve"), QStringLiteral("1"));
    // Replaces any query the base address had.
    url->setQuery(query);
    if (!url->isValid()) return std::nullopt;
    return url;
}

void FeedbackApi::getClickData(const QString &clickId, Completion completion) {
    const auto url = clickUrl(m_baseUrl, clickId);
    if (!url) return noRecord(std::move(completion));
    HttpRequest request;
    request.method = HttpMethod::get;
    request.url = *url;
    // Takes off the "resolve" that clickUrl() added: a read carries m_parameters instead.
    request.url.setQuery(QString());
    nlohmann::json parameters = nlohmann::json::object();
    for (auto it = m_parameters.begin(); it != m_parameters.end(); ++it) {
        parameters[it.key().toStdString()] = it.value().toStdString();
    }
    request.parameters = std::move(parameters);
    request.encoding = ParameterEncoding::url;
    send(request, std::move(completion));
}

void FeedbackApi::postClickData(const nlohmann::json &parameters, Completion completion) {
    const auto url = base();
    if (!url) return noRecord(std::move(completion));
    HttpRequest request;
    request.method = HttpMethod::post;
    request.url = *url;
    request.parameters = parameters;
    request.encoding = ParameterEncoding::json;
    send(request, std::move(completion));
}

void FeedbackApi::putClickData(const QString &clickId, const ClickData &clickData,
                               Completion completion) {
    const auto url = clickUrl(m_baseUrl, clickId);
    if (!url) return noRecord(std::move(completion));
    HttpRequest request;
    request.method = HttpMethod::put;
    request.url = *url;
    // The body is the record itself; the query carries "resolve".
    request.encoding = ParameterEncoding::json;
    // Going through text turns the ordered JSON into the plain kind, which sorts its keys, so the
    // table's order is not kept in this body.
    request.parameters = nlohmann::json::parse(ClickDataWrapper{clickData}.toJson().dump());
    request.headers.insert(QStringLiteral("Content-Type"),
                           QStringLiteral("application/json; charset=UTF-8"));
    send(request, std::move(completion));
}

void FeedbackApi::send(const HttpRequest &request, Completion completion) {
    HttpClient &client = m_client ? *m_client : HttpClient::shared();
    // Captures the completion and not this object, so the answer does not need the FeedbackApi to
    // be still alive.
    client.send(request, [completion = std::move(completion)](const HttpResponse &response) {
        completion(handleResponse(response));
    });
}

std::optional<FeedbackItem> FeedbackApi::handleResponse(const HttpResponse &response) {
    // Only 200 counts: a 201 or 204 gives no record either.
    if (response.status != 200 || response.body.isEmpty()) return std::nullopt;
    return FeedbackItem::decode(response.body);
}
