/*
 * Sets out the abstract interface of one API generation, with the list aliases and callback
 * signatures its operations share. Settings such as the environment and the fallback address are
 * read and written directly, while the service operations return nothing and hand their outcome to
 * the completion passed in. Completions that deliver a value pair it with an optional error, so a
 * caller has to look at both. An implementation may run the completion before the call itself
 * returns, as ApiVersion2 does, so a caller must have its own state ready, and hold no lock the
 * completion needs, before it calls.
 */
#pragma once

#include "api/client/ApiEnvironment.h"
#include "api/client/ApiError.h"
#include "api/client/ApiResult.h"
#include "api/client/UserField.h"
#include "api/model/APILocation.h"
#include "api/model/Country.h"
#include "api/model/Device.h"
#include "api/model/Server.h"
#include "api/model/Status.h"
#include "api/model/User.h"
#include "platform/http/HttpRequest.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using ServerList = std::vector<std::shared_ptr<Server>>;
using CountryList = std::vector<std::shared_ptr<Country>>;
// A mixed list of servers and countries, as the default favourites come.
using LocationList = std::vector<std::shared_ptr<APILocation>>;

using ErrorCompletion = std::function<void(std::optional<ApiError> error)>;
using UserCompletion = std::function<void(std::optional<User> user, std::optional<ApiError> error)>;
using StatusCompletion =
    std::function<void(std::optional<Status> status, std::optional<ApiError> error)>;
using CountriesCompletion =
    std::function<void(std::optional<CountryList> countries, std::optional<ApiError> error)>;
using ServersCompletion =
    std::function<void(std::optional<ServerList> servers, std::optional<ApiError> error)>;
using ServerCompletion =
    std::function<void(std::shared_ptr<Server> server, std::optional<ApiError> error)>;
using TextCompletion =
    std::function<void(std::optional<QString> text, std::optional<ApiError> error)>;
using DevicesCompletion =
    std::function<void(std::optional<std::vector<Device>> devices, std::optional<ApiError> error)>;
using LocationsCompletion =
    std::function<void(std::optional<LocationList> items, std::optional<ApiError> error)>;
// A reply: the body (none for an error status, a 202 or no reply) and its result.
using ReplyCompletion = std::function<void(std::optional<QByteArray> body, ApiResult result)>;

// One generation of the service's API behind the facade MarrowvaneApi. Every completion
// runs exactly once.
class ApiCommunicateable {
public:
    // Virtual, so that deleting an implementation through a pointer to this interface runs the
    // implementation's destructor and releases its members.
    virtual ~ApiCommunicateable() = default;

    // The access token, which is also the VPN user name; none while signed out.
    virtual std::optional<QString> username() const = 0;
    virtual ApiEnvironment environment() const = 0;
    virtual void setEnvironment(ApiEnvironment environment) = 0;
    virtual QString apiHost() const = 0;
    virtual QString baseUrl() const = 0;
    virtual QString fallbackIp() const = 0;
    // The switch and the address are separate settings. In ApiVersion2 neither affects the other,
    // so the switch can be on while fallbackIp() is still empty.
    virtual bool useFallbackIp() const = 0;
    virtual void setUseFallbackIp(bool useFallbackIp) = 0;

    virtual void currentUser(UserCompletion onCompletion) = 0;
    // The completion carries an error or nothing, and no user record. A caller that needs the
    // account after logging in asks for it with currentUser, whereas setToken hands the user over
    // itself.
    virtual void login(const QString &username, const QString &password, bool resetDevices,
                       bool qlImport, ErrorCompletion onCompletion) = 0;
    virtual void logout(ErrorCompletion onCompletion) = 0;
    virtual void setToken(const QString &token, const QString &secret,
                          UserCompletion onCompletion) = 0;
    // The coordinates are two independent optionals, so an implementation has to cope with one
    // being present without the other.
    virtual void getCountries(qint64 filterId, std::optional<double> latitude,
                              std::optional<double> longitude,
                              CountriesCompletion onCompletion) = 0;
    virtual void getServers(qint64 filterId, const QString &countryCode,
                            std::optional<double> latitude, std::optional<double> longitude,
                            ServersCompletion onCompletion) = 0;
    // A missing server arrives as a null pointer and not as an empty optional, because
    // ServerCompletion carries a plain shared_ptr. Test it before use.
    virtual void getServer(qint64 id, ServerCompletion onCompletion) = 0;
    virtual void getCandidateServers(qint64 filterId, std::optional<QString> countryCode,
                                     std::optional<qint64> serviceId,
                                     ServersCompletion onCompletion) = 0;
    // `oldValue` goes along as "old_password" with a password change.
    virtual void updateUser(UserField field, const QString &newValue,
                            std::optional<QString> oldValue, ErrorCompletion onCompletion) = 0;
    virtual void setActiveFeatures(const std::vector<qint64> &featureIds,
                                   ErrorCompletion onCompletion) = 0;
    virtual void createUser(const QString &username, const QString &password,
                            ErrorCompletion onCompletion) = 0;
    virtual void getStatus(StatusCompletion onCompletion) = 0;
    virtual void getAuthToken(TextCompletion onCompletion) = 0;
    virtual void getDevices(DevicesCompletion onCompletion) = 0;
    virtual void getDefaultFavorites(qint64 filterId, LocationsCompletion onCompletion) = 0;
    // Failure is reported inside the ApiResult here, not as a separate ApiError. A missing body
    // alone does not prove failure, since a 202 also comes without one, so check result.error.
    virtual void sendRequest(const QUrl &url, const nlohmann::json &parameters,
                             ParameterEncoding encoding, const HttpHeaders &headers,
                             HttpMethod method, int retryCount, ReplyCompletion onCompletion) = 0;
};
