/*
 * Implements the API interface as a set of in-memory settings plus operations that complete
 * immediately. Setters store a value that the matching getter returns, and the settings do not
 * update one another. prepareLogin reads the consumer key and the uuid at the moment it is called,
 * so both must be set beforehand. There is no locking, so calls from several threads need outside
 * synchronisation.
 */
#pragma once

#include "api/client/ApiCommunicateable.h"
#include "api/model/OAuthToken.h"

#include <QUuid>
#include <optional>

// The placeholder of a second API generation: it holds its settings and prepares a log-in,
// but sends nothing. Each service operation reports at once that the generation is not
// available (notReachable), so that a caller that selects it is never left waiting.
class ApiVersion2 final : public ApiCommunicateable {
public:
    // The default uuid is created anew for each construction, so two objects made without one
    // prepare log-ins with different device names. Pass a saved uuid to keep the name across runs.
    // The constructor is explicit so that an optional text does not silently turn into an API
    // object.
    explicit ApiVersion2(std::optional<QString> consumerKey = std::nullopt,
                         std::optional<QString> consumerSecret = std::nullopt,
                         QUuid uuid = QUuid::createUuid());

    // Returns a reference to the member: it shows the new key after setConsumerKey and must not
    // outlive this object. The secret, token and uuid getters work the same way.
    const QString &consumerKey() const { return m_consumerKey; }
    void setConsumerKey(const QString &key) { m_consumerKey = key; }
    const QString &consumerSecret() const { return m_consumerSecret; }
    void setConsumerSecret(const QString &secret) { m_consumerSecret = secret; }
    const std::optional<OAuthToken> &oauthToken() const { return m_oauthToken; }
    // Passing std::nullopt clears the token.
    void setOauthToken(std::optional<OAuthToken> token) { m_oauthToken = std::move(token); }
    const QUuid &uuid() const { return m_uuid; }
    // Affects log-ins prepared from now on; a PreparedLogin made earlier keeps the old device
    // name.
    void setUuid(const QUuid &uuid) { m_uuid = uuid; }
    // Changes what apiHost() returns and nothing else; baseUrl() takes its host from the
    // deployment settings.
    void setApiHost(const QString &host) { m_apiHost = host; }
    void setFallbackIp(const QString &address) { m_fallbackIp = address; }

    // Always the empty text, never none.
    std::optional<QString> username() const override { return QString(); }
    ApiEnvironment environment() const override { return m_environment; }
    // Only records the choice. The base URL and the stored host stay as they are.
    void setEnvironment(ApiEnvironment environment) override { m_environment = environment; }
    QString apiHost() const override { return m_apiHost; }
    // "https://" + the development host of the version-2 API + "/v2".
    QString baseUrl() const override;
    QString fallbackIp() const override { return m_fallbackIp; }
    bool useFallbackIp() const override { return m_useFallbackIp; }
    void setUseFallbackIp(bool useFallbackIp) override { m_useFallbackIp = useFallbackIp; }

    // What a log-in would send: parameters, headers and URL (JSON encoding).
    struct PreparedLogin {
        // The complete address, including the "/my/devices" path.
        QUrl url;
        nlohmann::json parameters;
        // Holds the consumer key as it was when the log-in was prepared; with no key set, the
        // "X-APP-KEY" header is present but empty.
        HttpHeaders headers;
    };
    // Changes nothing in the object, so it can be called repeatedly to inspect the request.
    PreparedLogin prepareLogin(const QString &username, const QString &password) const;

    void currentUser(UserCompletion onCompletion) override;
    // Neither flag has an effect here: the prepared log-in is the same whatever their values.
    void login(const QString &username, const QString &password, bool resetDevices, bool qlImport,
               ErrorCompletion onCompletion) override;
    void logout(ErrorCompletion onCompletion) override;
    void setToken(const QString &token, const QString &secret,
                  UserCompletion onCompletion) override;
    void getCountries(qint64 filterId, std::optional<double> latitude,
                      std::optional<double> longitude, CountriesCompletion onCompletion) override;
    // The country list without filters.
    void getCountries(CountriesCompletion onCompletion);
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
    // retryCount is ignored; the completion runs once, at once, with no further attempt.
    void sendRequest(const QUrl &url, const nlohmann::json &parameters, ParameterEncoding encoding,
                     const HttpHeaders &headers, HttpMethod method, int retryCount,
                     ReplyCompletion onCompletion) override;

private:
    QString m_consumerKey;
    QString m_consumerSecret;
    // Written by setOauthToken alone; login, logout and setToken leave it untouched.
    std::optional<OAuthToken> m_oauthToken;
    QUuid m_uuid;
    QString m_apiHost;
    QString m_fallbackIp;
    bool m_useFallbackIp = false;
    // A new object reports live until setEnvironment is called.
    ApiEnvironment m_environment = ApiEnvironment::live;
};
