/*
 * Puts one object in front of the API implementations: service calls are traced to the log and
 * passed to m_api, with a filter id added where a server list is asked for. Replies that carry a
 * user or a status are caught on the way back, so that the cached copy is updated before the
 * caller's completion runs. Callbacks that touch the facade hold a QPointer to it and do nothing
 * once it is destroyed; the other completions go straight to the implementation. Settings are kept
 * here too, because a change of version builds a new implementation from them.
 */
#include "api/client/MarrowvaneApi.h"

#include "api/client/ApiNotification.h"
#include "api/client/ApiVersion2.h"
#include "api/client/ComputerName.h"
#include "api/client/NotificationName.h"
#include "api/client/v1/ApiVersion1.h"
#include "platform/log/Log.h"
#include "platform/runtime/NotificationCenter.h"

#include <QPointer>

namespace {

static const Log marrowvaneApiLog("MarrowvaneApi");

}  // namespace

MarrowvaneApi::MarrowvaneApi(ApiVersion apiVersion, QString consumerKey, QString consumerSecret,
                             qint64 partnersId, QUuid uuid, QString keychainService,
                             FilterIds filterIds, ApiUrl apiUrl)
    : m_keychainTokenSerivce(std::move(keychainService)),
      m_consumerKey(std::move(consumerKey)),
      m_consumerSecret(std::move(consumerSecret)),
      m_partnersId(partnersId),
      m_apiUrl(std::move(apiUrl)),
      m_filters(filterIds),
      m_uid(uuid),
      m_version(apiVersion) {
    // Read now, without waiting, so that a log-in names the computer as its user does.
    ComputerName::prefetch();
    // Built in the body because m_api is declared before m_version: in the initialiser list it
    // would be created while m_version is still unset. apiFactory also reads the keychain service
    // and the environment from the members, so both must be in place by now.
    m_api = apiFactory(m_version, m_consumerKey, m_consumerSecret, m_partnersId, m_uid, m_apiUrl);
}

MarrowvaneApi::~MarrowvaneApi() = default;

// Keychain service and environment come from the members, not from the arguments, so a caller has
// to set them first.
std::shared_ptr<ApiCommunicateable> MarrowvaneApi::apiFactory(ApiVersion version,
                                                              std::optional<QString> consumerKey,
                                                              std::optional<QString> consumerSecret,
                                                              qint64 partnersId, const QUuid &uuid,
                                                              const ApiUrl &apiUrl) const {
    // Version 2 takes just the consumer pair and the uuid; any other version value ends in the
    // version 1 implementation.
    if (version == ApiVersion::v2) {
        return std::make_shared<ApiVersion2>(std::move(consumerKey), std::move(consumerSecret),
                                             uuid);
    }
    return std::make_shared<ApiVersion1>(std::move(consumerKey), std::move(consumerSecret),
                                         partnersId, uuid, m_keychainTokenSerivce, m_environment,
                                         apiUrl);
}

// Like the other calls here, this dereferences m_api unchecked, so setApi must be given a non-null
// pointer.
QString MarrowvaneApi::username() const {
    return m_api->username().value_or(QString());
}

// Kept as well as passed on, because apiFactory hands the stored value to a version 1
// implementation built later.
void MarrowvaneApi::setEnvironment(ApiEnvironment environment) {
    m_environment = environment;
    m_api->setEnvironment(environment);
}

void MarrowvaneApi::setUseFallbackIp(bool useFallbackIp) {
    m_useFallbackIp = useFallbackIp;
    m_api->setUseFallbackIp(useFallbackIp);
}

void MarrowvaneApi::setVersion(ApiVersion version) {
    m_version = version;
    // The accessors supply the present values, so this is where an earlier setConsumerKey,
    // setConsumerSecret, setPartnersId, setUid or setApiUrl takes effect; those setters leave the
    // running implementation alone.
    m_api = apiFactory(version, consumerKey(), consumerSecret(), partnersId(), uid(), apiUrl());
    // The fallback mode is no constructor argument of either implementation, so without this line
    // a new one would not learn of it.
    m_api->setUseFallbackIp(m_useFallbackIp);
}

void MarrowvaneApi::postDidLogout() {
    // The cast fixes the type stored in the variant as QObject *, which is the type a receiver has
    // to ask for when it compares the sender.
    NotificationCenter::defaultCenter().post(notificationName(ApiNotification::DidLogout),
                                             QVariant::fromValue(static_cast<QObject *>(this)));
}

void MarrowvaneApi::createUser(const QString &username, const QString &password,
                               ErrorCompletion onCompletion) {
    marrowvaneApiLog.trace();
    m_api->createUser(username, password, std::move(onCompletion));
}

// Works in two steps: log in, then fetch the user with the new session. Success is reported after
// both; a failure of either clears the cached user, posts DidLogout and then completes without a
// user.
void MarrowvaneApi::login(const QString &username, const QString &password, bool resetDevices,
                          bool qlImport, UserCompletion onCompletion) {
    marrowvaneApiLog.trace();
    // Shared with the callback so that the user is fetched from the implementation that logged in,
    // even if setVersion or setApi has replaced m_api in the meantime.
    auto api = m_api;
    m_api->login(
        username, password, resetDevices, qlImport,
        [this, alive = QPointer<MarrowvaneApi>(this), api,
         onCompletion](std::optional<ApiError> error) {
            // The facade may be gone when a late reply arrives; its owner went with it.
            if (!alive) return;
            if (error) {
                // Cleared before the notification, so that an observer asking for currentUser
                // already finds none.
                m_internalCurrentUser.reset();
                postDidLogout();
                onCompletion(std::nullopt, error);
                return;
            }
            api->currentUser([this, alive = QPointer<MarrowvaneApi>(this), onCompletion](
                                 std::optional<User> user, std::optional<ApiError> userError) {
                if (!alive) return;
                if (!user) {
                    m_internalCurrentUser.reset();
                    postDidLogout();
                    // A reply that is no user must not look like a success to the caller.
                    onCompletion(std::nullopt,
                                 userError ? userError
                                           : ApiError(DecodingError(
                                                 DecodingError::Kind::dataCorrupted, {},
                                                 QStringLiteral("The service's answer holds no "
                                                                "readable user."),
                                                 QStringLiteral("User"))));
                    return;
                }
                // Copied before the next line moves the user away, and stored first so that the
                // completion can already read it through currentUser.
                m_internalCurrentUser = user;
                onCompletion(std::move(user), std::nullopt);
            });
        });
}

void MarrowvaneApi::logout(ErrorCompletion onCompletion) {
    marrowvaneApiLog.trace();
    m_api->logout(
        [this, alive = QPointer<MarrowvaneApi>(this), onCompletion](std::optional<ApiError> error) {
            // With the facade gone the completion isn't called either, so a caller must not count
            // on it after destroying the facade.
            if (!alive) return;
            // Done whether or not the request failed: locally the user is signed out in both
            // cases, and the error is merely handed on.
            m_internalCurrentUser.reset();
            postDidLogout();
            onCompletion(error);
        });
}

void MarrowvaneApi::getCurrentUser(UserCompletion onCompletion) {
    marrowvaneApiLog.trace();
    m_api->currentUser([this, alive = QPointer<MarrowvaneApi>(this), onCompletion](
                           std::optional<User> user, std::optional<ApiError> error) {
        if (!alive) return;
        // Unlike in login, a failed fetch keeps the cached user and posts no DidLogout, so a
        // passing network error signs nobody out.
        if (!user) {
            onCompletion(std::nullopt, error);
            return;
        }
        m_internalCurrentUser = user;
        onCompletion(std::move(user), std::nullopt);
    });
}

void MarrowvaneApi::getCountries(ServerProfile profile, std::optional<double> latitude,
                                 std::optional<double> longitude,
                                 CountriesCompletion onCompletion) {
    marrowvaneApiLog.trace();
    m_api->getCountries(m_filters.getCountryFilter(profile), latitude, longitude,
                        std::move(onCompletion));
}

void MarrowvaneApi::getServers(const QString &countryCode, std::optional<double> latitude,
                               std::optional<double> longitude, ServersCompletion onCompletion) {
    marrowvaneApiLog.trace();
    m_api->getServers(m_filters.generalServersPerCountry, countryCode, latitude, longitude,
                      std::move(onCompletion));
}

// The smart filter applies when there is neither a country nor a special profile. With a country
// and the general profile, the choice falls to getCandidateServerFilter(general). The test is for
// presence, so an empty country text still counts as a country.
qint64 MarrowvaneApi::candidateServerFilter(const std::optional<QString> &countryCode,
                                            ServerProfile profile) const {
    if (!countryCode && profile == ServerProfile::general) {
        return m_filters.smartServersCandidates;
    }
    return m_filters.getCandidateServerFilter(profile);
}

void MarrowvaneApi::getCandidateServers(std::optional<QString> countryCode, ServerProfile profile,
                                        std::optional<qint64> serviceId,
                                        ServersCompletion onCompletion) {
    marrowvaneApiLog.trace();
    const qint64 filter = candidateServerFilter(countryCode, profile);
    m_api->getCandidateServers(filter, std::move(countryCode), serviceId, std::move(onCompletion));
}

void MarrowvaneApi::getServer(qint64 id, ServerCompletion onCompletion) {
    marrowvaneApiLog.trace();
    m_api->getServer(id, std::move(onCompletion));
}

void MarrowvaneApi::updateUser(UserField field, const QString &newValue,
                               ErrorCompletion onCompletion, std::optional<QString> oldValue) {
    marrowvaneApiLog.trace();
    // The implementation takes the old value before the completion, the reverse of this method's
    // order. The cached user isn't changed here; getCurrentUser refreshes it.
    m_api->updateUser(field, newValue, std::move(oldValue), std::move(onCompletion));
}

void MarrowvaneApi::setActiveFeatures(const std::vector<qint64> &featureIds,
                                      ErrorCompletion onCompletion) {
    marrowvaneApiLog.trace();
    m_api->setActiveFeatures(featureIds, std::move(onCompletion));
}

void MarrowvaneApi::setToken(const QString &token, const QString &secret,
                             UserCompletion onCompletion) {
    marrowvaneApiLog.trace();
    m_api->setToken(token, secret,
                    [this, alive = QPointer<MarrowvaneApi>(this), onCompletion](
                        std::optional<User> user, std::optional<ApiError> error) {
                        if (!alive) return;
                        // A user that arrives together with an error counts as a failure, which is
                        // announced as a sign-out just like a refused log-in.
                        if (user && !error) {
                            m_internalCurrentUser = user;
                            onCompletion(std::move(user), std::nullopt);
                            return;
                        }
                        postDidLogout();
                        m_internalCurrentUser.reset();
                        onCompletion(std::nullopt, error);
                    });
}

void MarrowvaneApi::getStatus(StatusCompletion onCompletion) {
    marrowvaneApiLog.trace();
    m_api->getStatus([this, alive = QPointer<MarrowvaneApi>(this), onCompletion](
                         std::optional<Status> status, std::optional<ApiError> error) {
        if (!alive) return;
        // Stored even when absent, so a failed request wipes the previous status instead of
        // leaving an outdated one.
        m_internalCurrentStatus = status;
        onCompletion(std::move(status), error);
    });
}

void MarrowvaneApi::getAuthToken(TextCompletion onCompletion) {
    marrowvaneApiLog.trace();
    // No check for a destroyed facade is needed here, as the reply touches none of its members.
    m_api->getAuthToken(std::move(onCompletion));
}

void MarrowvaneApi::getDevices(DevicesCompletion onCompletion) {
    marrowvaneApiLog.trace();
    m_api->getDevices(std::move(onCompletion));
}

void MarrowvaneApi::getDefaultFavorites(LocationsCompletion onCompletion) {
    marrowvaneApiLog.trace();
    m_api->getDefaultFavorites(m_filters.defaultFavorites, std::move(onCompletion));
}
