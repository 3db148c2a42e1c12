#include "platform/http/HttpClient.h"

#include "platform/bundle/Bundle.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/log/Log.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>

namespace {

static const Log logger("HttpClient");

constexpr int kTransferTimeoutMs = 60'000;

// Errors that QtNetwork reports for an HTTP reply that did arrive (4xx and 5xx statuses);
// every other error means that no usable reply came.
bool isHttpStatusError(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return (code >= QNetworkReply::ContentAccessDenied &&
            code <= QNetworkReply::UnknownContentError) ||
           (code >= QNetworkReply::InternalServerError &&
            code <= QNetworkReply::UnknownServerError) ||
           error == QNetworkReply::ProtocolInvalidOperationError;
}

HttpResponse responseOf(QNetworkReply *reply) {
    HttpResponse response;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply->error();
    if (!status.isValid() || (error != QNetworkReply::NoError && !isHttpStatusError(error))) {
        response.errorText = reply->errorString();
        return response;
    }
    response.status = status.toInt();
    response.headers = reply->rawHeaderPairs();
    response.body = reply->readAll();
    return response;
}

QByteArray userAgent() {
    return (Bundle::name() + '/' + Bundle::version() + " (" + Bundle::build() + "; Linux)")
        .toUtf8();
}

}  // namespace

HttpClient::HttpClient() : m_manager(std::make_unique<QNetworkAccessManager>()) {
    m_manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

HttpClient::~HttpClient() = default;

HttpClient &HttpClient::shared() {
    // Never destroyed: replies may still arrive while the process exits.
    static HttpClient *client = new HttpClient();
    return *client;
}

QSslConfiguration HttpClient::tlsConfiguration() {
    static QString configuredFor;
    static QSslConfiguration configuration;
    static bool made = false;

    const QString caFile = DeploymentSettings::shared().extraTrustedCaFile;
    if (made && caFile == configuredFor) return configuration;

    configuration = QSslConfiguration::defaultConfiguration();
    configuredFor = caFile;
    made = true;
    if (caFile.isEmpty()) return configuration;

    const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
    if (extra.isEmpty()) {
        logger.error("No certificate could be read from the extra trusted CA file " + caFile);
        return configuration;
    }
    // Setting the list replaces the system's authorities, so they go in first.
    configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
    return configuration;
}

void HttpClient::send(const HttpRequest &request, Completion onCompletion) {
    const EncodedRequest encoded = request.encoded();

    QNetworkRequest networkRequest(encoded.url);
    networkRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute,
                                QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute,
                                QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setTransferTimeout(kTransferTimeoutMs);
    networkRequest.setRawHeader("User-Agent", userAgent());
    for (const auto &[name, value] : encoded.headers) networkRequest.setRawHeader(name, value);
    networkRequest.setSslConfiguration(tlsConfiguration());
    if (!request.peerVerifyName.isEmpty()) networkRequest.setPeerVerifyName(request.peerVerifyName);

    QNetworkReply *reply = nullptr;
    if (request.method == HttpMethod::head) {
        reply = m_manager->head(networkRequest);
    } else if (encoded.hasBody) {
        reply = m_manager->sendCustomRequest(networkRequest, encoded.method, encoded.body);
    } else {
        reply = m_manager->sendCustomRequest(networkRequest, encoded.method);
    }

    QObject::connect(
        reply, &QNetworkReply::finished, reply, [reply, onCompletion = std::move(onCompletion)] {
            const HttpResponse response = responseOf(reply);
            reply->deleteLater();
            // Only the host and the kind of failure: the error text may
            // carry the whole URL, and a path may carry a token.
            if (response.isTransportFailure()) {
                logger.debug("Request to " + reply->url().host() + " failed with network error " +
                             QString::number(static_cast<int>(reply->error())));
            }
            if (onCompletion) onCompletion(response);
        });
}
