#pragma once

#include "api/client/ApiCommunicateable.h"
#include "api/client/ApiUrl.h"
#include "api/model/ApiVersion.h"
#include "api/model/FilterIds.h"
#include "api/model/ServerProfile.h"

#include <QObject>
#include <QUuid>
#include <memory>

// The one object through which the application talks to the service. It forwards every
// operation to the implementation of one API generation (`api`), picks the filter of each
// list call, keeps the current user and the last status, and announces every sign-out with
// the notification "DidLogout" (object: this facade).
//
// Completions run where the implementation reports: on the main queue, or inside the call
// when the service cannot be reached. Used from the main thread only.
class MarrowvaneApi final : public QObject {
public:
    MarrowvaneApi(ApiVersion apiVersion, QString consumerKey, QString consumerSecret,
                  qint64 partnersId, QUuid uuid, QString keychainService, FilterIds filterIds,
                  ApiUrl apiUrl);
    ~MarrowvaneApi() override;

    const std::optional<User> &currentUser() const { return m_internalCurrentUser; }
    const std::optional<Status> &currentStatus() const { return m_internalCurrentStatus; }
    std::optional<User> &internalCurrentUser() { return m_internalCurrentUser; }
    std::optional<Status> &internalCurrentStatus() { return m_internalCurrentStatus; }

    // The implementation's user name (the access token), or the empty text.
    QString username() const;

    const QString &keychainTokenSerivce() const { return m_keychainTokenSerivce; }
    void setKeychainTokenSerivce(const QString &service) { m_keychainTokenSerivce = service; }
    const QString &consumerKey() const { return m_consumerKey; }
    void setConsumerKey(const QString &key) { m_consumerKey = key; }
    const QString &consumerSecret() const { return m_consumerSecret; }
    void setConsumerSecret(const QString &secret) { m_consumerSecret = secret; }
    qint64 partnersId() const { return m_partnersId; }
    void setPartnersId(qint64 partnersId) { m_partnersId = partnersId; }
    const ApiUrl &apiUrl() const { return m_apiUrl; }
    void setApiUrl(const ApiUrl &apiUrl) { m_apiUrl = apiUrl; }
    const FilterIds &filters() const { return m_filters; }
    void setFilters(const FilterIds &filters) { m_filters = filters; }
    const QUuid &uid() const { return m_uid; }
    void setUid(const QUuid &uid) { m_uid = uid; }

    ApiEnvironment environment() const { return m_environment; }
    // Also reaches the current implementation at once.
    void setEnvironment(ApiEnvironment environment);

    QString baseUrl() const { return m_api->baseUrl(); }
    QString apiHost() const { return m_api->apiHost(); }
    QString fallbackIp() const { return m_api->fallbackIp(); }
    // The implementation's mode, not the stored flag.
    bool useFallbackIp() const { return m_api->useFallbackIp(); }
    void setUseFallbackIp(bool useFallbackIp);

    const std::shared_ptr<ApiCommunicateable> &api() const { return m_api; }
    // Replaces the implementation and re-applies nothing.
    void setApi(std::shared_ptr<ApiCommunicateable> api) { m_api = std::move(api); }

    ApiVersion version() const { return m_version; }
    // Always builds a fresh implementation (without a token), also for the same version.
    void setVersion(ApiVersion version);

    std::shared_ptr<ApiCommunicateable> apiFactory(ApiVersion version,
                                                   std::optional<QString> consumerKey,
                                                   std::optional<QString> consumerSecret,
                                                   qint64 partnersId, const QUuid &uuid,
                                                   const ApiUrl &apiUrl) const;

    // --- service operations ----------------------------------------------------------------
    void createUser(const QString &username, const QString &password, ErrorCompletion onCompletion);
    void login(const QString &username, const QString &password, bool resetDevices, bool qlImport,
               UserCompletion onCompletion);
    void logout(ErrorCompletion onCompletion);
    void getCurrentUser(UserCompletion onCompletion);
    void getCountries(ServerProfile profile, std::optional<double> latitude,
                      std::optional<double> longitude, CountriesCompletion onCompletion);
    void getServers(const QString &countryCode, std::optional<double> latitude,
                    std::optional<double> longitude, ServersCompletion onCompletion);
    void getCandidateServers(std::optional<QString> countryCode, ServerProfile profile,
                             std::optional<qint64> serviceId, ServersCompletion onCompletion);
    void getServer(qint64 id, ServerCompletion onCompletion);
    // `oldValue`, the current password, goes along with a password change.
    void updateUser(UserField field, const QString &newValue, ErrorCompletion onCompletion,
                    std::optional<QString> oldValue = std::nullopt);
    void setActiveFeatures(const std::vector<qint64> &featureIds, ErrorCompletion onCompletion);
    void setToken(const QString &token, const QString &secret, UserCompletion onCompletion);
    void getStatus(StatusCompletion onCompletion);
    void getAuthToken(TextCompletion onCompletion);
    void getDevices(DevicesCompletion onCompletion);
    void getDefaultFavorites(LocationsCompletion onCompletion);

    // The filter of a candidate-server call.
    qint64 candidateServerFilter(const std::optional<QString> &countryCode,
                                 ServerProfile profile) const;

private:
    void postDidLogout();

    std::optional<User> m_internalCurrentUser;
    std::optional<Status> m_internalCurrentStatus;
    QString m_keychainTokenSerivce;
    QString m_consumerKey;
    QString m_consumerSecret;
    qint64 m_partnersId;
    ApiUrl m_apiUrl;
    FilterIds m_filters;
    ApiEnvironment m_environment = ApiEnvironment::live;
    bool m_useFallbackIp = false;
    QUuid m_uid;
    std::shared_ptr<ApiCommunicateable> m_api;
    ApiVersion m_version;
};
