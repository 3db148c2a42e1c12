#include "app/tracking/InstallAttribution.h"

#include "platform/bundle/DeploymentSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/http/HttpClient.h"
#include "platform/log/Log.h"
#include "platform/runtime/Scheduler.h"

#include <nlohmann/json.hpp>

static const Log logger("InstallAttribution");

static const QString clickIdKey = QStringLiteral("cid");

InstallAttribution::InstallAttribution(UserDefaults &defaults, HttpClient *client,
                                       Scheduler *scheduler)
    : m_defaults(defaults), m_client(client), m_scheduler(scheduler) {}

InstallAttribution::~InstallAttribution() {
    *m_alive = false;
}

std::optional<HttpRequest> InstallAttribution::makeRequest(const std::optional<QString> &clickId,
                                                           const QString &baseUrl) {
    QUrl url(baseUrl + QStringLiteral("/v2/feedback"));
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        return std::nullopt;
    }
    HttpRequest request;
    if (clickId && !clickId->isEmpty()) {
        // The identifier comes from the service; as a path segment it must stay one segment.
        url.setPath(
            url.path() + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(*clickId)),
            QUrl::StrictMode);
        request.method = HttpMethod::get;
        request.url = url;
        request.parameters = {{"resolve", "1"}};
        request.encoding = ParameterEncoding::url;
        return request;
    }
    request.method = HttpMethod::post;
    request.url = url;
    request.parameters = {{"clickData", {{"custom", {{"installationCounter", 1}}}}}};
    request.encoding = ParameterEncoding::json;
    return request;
}

std::optional<InstallAttribution::FeedbackItem> InstallAttribution::decode(const QByteArray &body) {
    const auto json =
        nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    auto text = [&](const char *key) -> std::optional<QString> {
        const auto it = json.find(key);
        if (it == json.end()) return std::nullopt;
        if (it->is_string()) return QString::fromStdString(it->get<std::string>());
        if (it->is_number_integer()) return QString::number(it->get<long long>());
        if (it->is_object()) return QString::fromStdString(it->dump());
        return std::nullopt;
    };
    return FeedbackItem{text("id"), text("clickId"), text("clickData")};
}

void InstallAttribution::request(double timeout, Continuation continuation) {
    auto done = std::make_shared<Continuation>(std::move(continuation));
    auto finish = [done] {
        if (!*done) return;
        const Continuation run = std::move(*done);
        *done = nullptr;
        run();
    };
    const auto clickId = m_defaults.stringForKey(clickIdKey);
    const auto request = makeRequest(clickId, DeploymentSettings::shared().attributionBaseUrl);
    if (!request) {
        logger.warning("no attribution request: the endpoint is no https address");
        finish();
        return;
    }
    const bool known = clickId && !clickId->isEmpty();
    Scheduler &scheduler = m_scheduler ? *m_scheduler : Scheduler::shared();
    scheduler.after(timeout, [finish, done] {
        if (*done) logger.warning("attribution reply late; the launch goes on without it");
        finish();
    });
    HttpClient &client = m_client ? *m_client : HttpClient::shared();
    client.send(*request, [this, alive = std::weak_ptr<bool>(m_alive), finish,
                           known](const HttpResponse &response) {
        if (!alive.lock()) return;
        const auto item = response.status == 200 ? decode(response.body) : std::nullopt;
        if (!item) {
            logger.debug(QString("attribution: no usable reply (status %1)").arg(response.status));
        } else {
            if (!known && item->clickId) m_defaults.set(*item->clickId, clickIdKey);
            m_feedbackData = item;
        }
        finish();
    });
}

void InstallAttribution::reportConversion(const QString &conversionPoint) {
    logger.debug("conversion: " + conversionPoint);
}
