/*
 * Answers each service operation within the call itself, on the caller's stack, with one shared
 * error and without touching the network. Request arguments are ignored, apart from the log-in's
 * user name and password, which go through prepareLogin. That method is the one place where a
 * request takes shape, built from the deployment host, the stored uuid and the consumer key.
 */
#include "api/client/ApiVersion2.h"

#include "platform/bundle/DeploymentSettings.h"
#include "platform/log/Log.h"
#include "platform/runtime/Uuid.h"

namespace {

static const Log apiVersion2Log("ApiVersion2");

// One source for the error keeps the operations uniform: a caller that tests responseError() for
// notReachable takes the same path here as for a service that cannot be reached.
ApiError unavailable() {
    return ApiError(ResponseError::notReachable);
}

}  // namespace

// An absent key or secret is stored as an empty text, so the getters cannot tell "not given" from
// "given but empty".
ApiVersion2::ApiVersion2(std::optional<QString> consumerKey, std::optional<QString> consumerSecret,
                         QUuid uuid)
    : m_consumerKey(consumerKey.value_or(QString())),
      m_consumerSecret(consumerSecret.value_or(QString())),
      m_uuid(uuid) {}

// The host is read from the deployment settings at each call, so neither setEnvironment nor
// setApiHost changes the result.
QString ApiVersion2::baseUrl() const {
    return QStringLiteral("https://") + DeploymentSettings::shared().apiV2DevHost +
           QStringLiteral("/v2");
}

// The returned parameters contain the password as plain text, so keep the result out of logs. The
// device is named by the stored uuid, so the name stays the same until setUuid is called.
ApiVersion2::PreparedLogin ApiVersion2::prepareLogin(const QString &username,
                                                     const QString &password) const {
    QUrl url(baseUrl());
    // Extends the path already in the base URL: "/v2" becomes "/v2/my/devices". Setting the suffix
    // alone would drop the version segment.
    url.setPath(url.path() + QStringLiteral("/my/devices"));
    // toStdString converts to UTF-8, the encoding nlohmann::json expects; it throws on invalid
    // UTF-8 when the value is serialised.
    return {url,
            {{"deviceName", uuidText(m_uuid).toStdString()},
             {"userName", username.toStdString()},
             {"password", password.toStdString()}},
            {{"Content-Type", "application/json"},
             {"Accept", "application/json"},
             {"X-APP-KEY", m_consumerKey}}};
}

void ApiVersion2::currentUser(UserCompletion onCompletion) {
    onCompletion(std::nullopt, unavailable());
}

void ApiVersion2::login(const QString &username, const QString &password, bool, bool,
                        ErrorCompletion onCompletion) {
    apiVersion2Log.trace();
    prepareLogin(username, password);
    onCompletion(unavailable());
}

void ApiVersion2::logout(ErrorCompletion onCompletion) {
    onCompletion(unavailable());
}

void ApiVersion2::setToken(const QString &, const QString &, UserCompletion onCompletion) {
    onCompletion(std::nullopt, unavailable());
}

void ApiVersion2::getCountries(qint64, std::optional<double>, std::optional<double>,
                               CountriesCompletion onCompletion) {
    onCompletion(std::nullopt, unavailable());
}

// This overload is not part of the interface, so it can be called on an ApiVersion2 but not
// through an ApiCommunicateable pointer.
void ApiVersion2::getCountries(CountriesCompletion onCompletion) {
    onCompletion(std::nullopt, unavailable());
}

void ApiVersion2::getServers(qint64, const QString &, std::optional<double>, std::optional<double>,
                             ServersCompletion onCompletion) {
    onCompletion(std::nullopt, unavailable());
}

void ApiVersion2::getServer(qint64, ServerCompletion onCompletion) {
    onCompletion(nullptr, unavailable());
}

void ApiVersion2::getCandidateServers(qint64, std::optional<QString>, std::optional<qint64>,
                                      ServersCompletion onCompletion) {
    onCompletion(std::nullopt, unavailable());
}

void ApiVersion2::updateUser(UserField, const QString &, std::optional<QString>,
                             ErrorCompletion onCompletion) {
    onCompletion(unavailable());
}

void ApiVersion2::setActiveFeatures(const std::vector<qint64> &, ErrorCompletion onCompletion) {
    onCompletion(unavailable());
}

void ApiVersion2::createUser(const QString &, const QString &, ErrorCompletion onCompletion) {
    onCompletion(unavailable());
}

void ApiVersion2::getStatus(StatusCompletion onCompletion) {
    onCompletion(std::nullopt, unavailable());
}

void ApiVersion2::getAuthToken(TextCompletion onCompletion) {
    onCompletion(std::nullopt, unavailable());
}

void ApiVersion2::getDevices(DevicesCompletion onCompletion) {
    onCompletion(std::nullopt, unavailable());
}

void ApiVersion2::getDefaultFavorites(qint64, LocationsCompletion onCompletion) {
    onCompletion(std::nullopt, unavailable());
}

void ApiVersion2::sendRequest(const QUrl &, const nlohmann::json &, ParameterEncoding,
                              const HttpHeaders &, HttpMethod, int, ReplyCompletion onCompletion) {
    // The error travels in the result here, so unavailable() does not fit; status 0 says that no
    // reply came.
    onCompletion(std::nullopt, ApiResult{0, ResponseError::notReachable});
}
