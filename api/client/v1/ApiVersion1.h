#pragma once

#include "api/client/ApiCommunicateable.h"
#include "api/client/ApiUrl.h"
#include "api/model/OAuthToken.h"

#include <QUuid>
#include <memory>
#include <optional>

class ApiCall;
class HttpClient;
struct HttpResponse;

// The version-1 REST API: every request signed with an OAuth 1.0 PLAINTEXT Authorization
// header, sent through one shared HTTP session with the "Host" header of the current
// environment, after a reachability check. Transport failures are retried five times after
// e^(0.1·r) seconds (r = 0…4) on the shared Scheduler, then reported as notReachable; HTTP
// error statuses are mapped onto ResponseError and never retried, nor is a missing HTTP
// library (httpLibraryMissing).
//
// Completions run on the main queue, except the notReachable report of a failed
// reachability check, which runs inside the call. Requests keep the object alive until they
// have reported. Used from the main thread only.
class ApiVersion1 final : public ApiCommunicateable,
                          public std::enable_shared_from_this<ApiVersion1> {
public:
    static constexpr int maxRetries = 5;

    ApiVersion1(std::optional<QString> consumerKey, std::optional<QString> consumerSecret,
                qint64 partnersId, QUuid uuid, QString keychainService, ApiEnvironment environment,
                ApiUrl apiUrl);

    // --- state ---------------------------------------------------------------------------
    const QString &consumerKey() const { return m_consumerKey; }
    void setConsumerKey(const QString &key) { m_consumerKey = key; }
    const QString &consumerSecret() const { return m_consumerSecret; }
    void setConsumerSecret(const QString &secret) { m_consumerSecret = secret; }
    qint64 partnersId() const { return m_partnersId; }
    void setPartnersId(qint64 partnersId) { m_partnersId = partnersId; }
    const std::optional<OAuthToken> &oauthToken() const { return m_oauthToken; }
    void setOauthToken(std::optional<OAuthToken> token) { m_oauthToken = std::move(token); }
    const QUuid &uuid() const { return m_uuid; }
    void setUuid(const QUuid &uuid) { m_uuid = uuid; }
    const ApiUrl &apiUrl() const { return m_apiUrl; }
    void setApiUrl(const ApiUrl &apiUrl) { m_apiUrl = apiUrl; }
    const QString &keychainTokenService() const { return m_keychainTokenService; }
    void setKeychainTokenService(const QString &service) { m_keychainTokenService = service; }

    std::optional<QString> username() const override;
    ApiEnvironment environment() const override { return m_environment; }
    void setEnvironment(ApiEnvironment environment) override { m_environment = environment; }
    QString apiHost() const override;
    QString baseUrl() const override;
    QString fallbackIp() const override;
    bool useFallbackIp() const override { return m_useFallbackIp; }
    void setUseFallbackIp(bool useFallbackIp) override { m_useFallbackIp = useFallbackIp; }

    // The Authorization header value, with the token when one with a secret is held.
    QString getOauthHeader() const;

    // --- service operations ----------------------------------------------------------------
    void currentUser(UserCompletion onCompletion) override;
    void login(const QString &username, const QString &password, bool resetDevices, bool qlImport,
               ErrorCompletion onCompletion) override;
    void logout(ErrorCompletion onCompletion) override;
    void setToken(const QString &token, const QString &secret,
                  UserCompletion onCompletion) override;
    void getCountries(qint64 filterId, std::optional<double> latitude,
                      std::optional<double> longitude, CountriesCompletion onCompletion) override;
    void getServers(qint64 filterId, const QString &countryCode, std::optional<double> latitude,
                    std::optional<double> longitude, ServersCompletion onCompletion) override;
    void getServer(qint64 id, ServerCompletion onCompletion) override;
    void getCandidateServers(qint64 filterId, std::optional<QString> countryCode,
                             std::optional<qint64> serviceId,
                             ServersCompletion onCompletion) override;
    void updateUser(UserField field, const QString &newValue, std::optional<QString> oldValue,
                    ErrorCompletion onCompletion) override;
    void setActiveFeatures(const std::vector<qint64> &featureIds,
                           ErrorCompletion onCompletion) override;
    void createUser(const QString &username, const QString &password,
                    ErrorCompletion onCompletion) override;
    void getStatus(StatusCompletion onCompletion) override;
    void getAuthToken(TextCompletion onCompletion) override;
    void getDevices(DevicesCompletion onCompletion) override;
    void getDefaultFavorites(qint64 filterId, LocationsCompletion onCompletion) override;
    void sendRequest(const QUrl &url, const nlohmann::json &parameters, ParameterEncoding encoding,
                     const HttpHeaders &headers, HttpMethod method, int retryCount,
                     ReplyCompletion onCompletion) override;

    // The one HTTP session of every version-1 request of the process.
    static HttpClient &sessionManager();

    // The reply of one attempt as (body, result): 2xx with the body (202 without), error
    // statuses mapped onto ResponseError. Transport failures are not mapped here.
    static std::pair<std::optional<QByteArray>, ApiResult> mapReply(int status,
                                                                    const QByteArray &body);
    // The text that the account token item holds after a log-out, as account and password.
    static QString placeholderCredential() { return QStringLiteral("quux"); }
    // The computer's name as the service shows it among the account's devices; empty when
    // the system has none.
    static QString computerName();

private:
    // The machine identifier: the installation's UUID in its standard text form.
    QString machineId() const;
    HttpHeaders standardHeaders() const;
    void sendCall(const ApiCall &call, ReplyCompletion onCompletion);
    void handleReply(const QUrl &url, const nlohmann::json &parameters, ParameterEncoding encoding,
                     const HttpHeaders &headers, HttpMethod method, int retryCount,
                     bool secretReply, const HttpResponse &response,
                     const ReplyCompletion &onCompletion);
    // The name the server's certificate must be issued for when a request goes to the
    // fallback address of the live and beta environments; empty for every other host.
    QString peerVerifyNameFor(const QUrl &url) const;

    QString m_consumerKey;
    QString m_consumerSecret;
    qint64 m_partnersId;
    std::optional<OAuthToken> m_oauthToken;
    QUuid m_uuid;
    ApiUrl m_apiUrl;
    bool m_useFallbackIp = false;
    QString m_keychainTokenService;
    ApiEnvironment m_environment = ApiEnvironment::live;
};
