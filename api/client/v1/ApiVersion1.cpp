/*
 * Operations build a call object, send it over HTTPS and turn the reply into a typed result or an
 * ApiError for the caller's completion. Some go through sendCall, which adds the standard headers;
 * others hand their own headers and parameters to sendRequest. handleReply maps the answer, stops
 * at a failure that no repeat can cure, or schedules sendRequest again with a higher count.
 * itemReply and listReply decode on a worker thread before the operation's handler runs. The
 * operations share m_oauthToken: login and setToken fill it, logout and a failed setToken clear
 * it, and getOauthHeader reads it.
 */
#include "api/client/v1/ApiVersion1.h"

#include "api/client/ComputerName.h"
#include "api/client/Keychain.h"
#include "api/client/v1/ApiLogMasking.h"
#include "api/client/v1/AuthTokenCallV1.h"
#include "api/client/v1/CountryCallV1.h"
#include "api/client/v1/DefaultFavoritesCallV1.h"
#include "api/client/v1/DevicesCallV1.h"
#include "api/client/v1/LoginCallV1.h"
#include "api/client/v1/LogoutCallV1.h"
#include "api/client/v1/NewUserCallV1.h"
#include "api/client/v1/ServerCallV1.h"
#include "api/client/v1/SetFeaturesCallV1.h"
#include "api/client/v1/StatusCallV1.h"
#include "api/client/v1/UpdateUserCallV1.h"
#include "api/client/v1/UserCallV1.h"
#include "api/model/FavoriteItem.h"
#include "api/model/JsonDecoder.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/http/HttpClient.h"
#include "platform/http/Reachability.h"
#include "platform/log/Log.h"
#include "platform/runtime/BackgroundQueue.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/Scheduler.h"
#include "platform/runtime/Uuid.h"

#include <QStringDecoder>
#include <cmath>
#include <cstdio>
#include <type_traits>

namespace {

static const Log apiVersion1Log("ApiVersion1");

const char *const kMaximumActivations = "MAXIMUM ACTIVATIONS REACHED";

// A successful status gives no error, even when its body was missing or unreadable, so callers
// that must tell those cases apart have to look at the value as well.
std::optional<ApiError> errorOf(const ApiResult &result) {
    if (result.error) return ApiError(*result.error);
    return std::nullopt;
}

// "localhost:8443" → "localhost"; an address stays as it is.
QString hostPart(const QString &hostWithPort) {
    const QUrl url(QStringLiteral("https://") + hostWithPort);
    return url.isValid() && !url.host().isEmpty() ? url.host() : hostWithPort;
}

std::optional<QString> utf8Text(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The conversion happens when the decoder's result is assigned to the string, so hasError is
    // asked only afterwards.
    QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// Replies are decoded on one worker thread, so that a long list costs the main thread
// nothing; results come back on the main queue in the order in which the replies arrived.
template <class Result>
void decodeOffMain(std::function<Result()> decode, std::function<void(Result)> complete) {
    // Never destroyed: replies may still be decoded while the process exits.
    static BackgroundQueue *const queue = new BackgroundQueue();
    queue->run<Result>(std::move(decode), std::move(complete));
}

template <class T>
using ItemHandler = std::function<void(std::optional<Decoded<T>> item, ApiResult result)>;
template <class T>
using ListHandler = std::function<void(std::optional<std::vector<Decoded<T>>> items,
                                       ApiResult result, std::optional<DecodingError> error)>;

// One record of the reply; a reply that does not decode gives none, quietly.
template <class T>
ReplyCompletion itemReply(ItemHandler<T> handler) {
    // The handler gets a record, or none together with the error; for a 202 or a body that does
    // not decode it gets neither record nor error.
    return [handler](std::optional<QByteArray> body, ApiResult result) {
        // Nothing to decode: at once, so that an unreachable service is still reported
        // inside the call.
        if (result.error || !body) {
            handler(std::nullopt, result);
            return;
        }
        decodeOffMain<std::optional<Decoded<T>>>(
            [body]() -> std::optional<Decoded<T>> { return JsonDecoder().decode<T>(*body).value; },
            [handler, result](std::optional<Decoded<T>> item) {
                handler(std::move(item), result);
            });
    };
}

// The server and country lists run to many thousands of records: they are read straight
// from the text, so that no document of the whole reply is built next to the records.
template <class T>
constexpr bool longList = std::is_same_v<T, Server> || std::is_same_v<T, Country>;

// A list of records; one element that fails fails the list, and the reason is logged and
// passed on.
template <class T>
ReplyCompletion listReply(ListHandler<T> handler) {
    using Items = DecodeResult<std::vector<Decoded<T>>>;
    return [handler](std::optional<QByteArray> body, ApiResult result) {
        if (result.error || !body) {
            handler(std::nullopt, result, std::nullopt);
            return;
        }
        decodeOffMain<Items>(
            [body]() mutable -> Items {
                const JsonDecoder decoder;
                Items items = longList<T> ? decoder.decodeArrayFromText<T>(*body)
                                          : decoder.decodeArray<T>(*body);
                // The records are all that is needed from here on.
                body.reset();
                return items;
            },
            [handler, result](Items decoded) {
                // Logged here for all lists, because the country, device and favorites handlers
                // ignore the decoding error that they are passed.
                if (decoded.error) {
                    apiVersion1Log.error("Decoding error: " + decoded.error->description());
                }
                handler(std::move(decoded.value), result, std::move(decoded.error));
            });
    };
}

}  // namespace

// A missing consumer key or secret becomes an empty text, which getOauthHeader writes into the
// header as it is. The object must be owned by a std::shared_ptr before a request is sent, because
// sendRequest calls shared_from_this.
ApiVersion1::ApiVersion1(std::optional<QString> consumerKey, std::optional<QString> consumerSecret,
                         qint64 partnersId, QUuid uuid, QString keychainService,
                         ApiEnvironment environment, ApiUrl apiUrl)
    : m_consumerKey(consumerKey.value_or(QString())),
      m_consumerSecret(consumerSecret.value_or(QString())),
      m_partnersId(partnersId),
      m_uuid(uuid),
      m_apiUrl(std::move(apiUrl)),
      m_keychainTokenService(std::move(keychainService)),
      m_environment(environment) {}

// One client serves all ApiVersion1 objects; it is made on first use.
HttpClient &ApiVersion1::sessionManager() {
    // Never destroyed: replies may still arrive while the process exits.
    static HttpClient *session = new HttpClient();
    return *session;
}

// Gives the `token` text of the held OAuthToken, not the name passed to login; none until login or
// setToken has stored a token, and none again after logout.
std::optional<QString> ApiVersion1::username() const {
    if (!m_oauthToken) return std::nullopt;
    return m_oauthToken->token;
}

QString ApiVersion1::apiHost() const {
    return m_apiUrl.hostname(m_environment);
}

QString ApiVersion1::fallbackIp() const {
    const DeploymentSettings &settings = DeploymentSettings::shared();
    return m_environment == ApiEnvironment::live || m_environment == ApiEnvironment::beta
               ? settings.fallbackAddressLiveBeta
               : settings.fallbackAddressDevStaging;
}

QString ApiVersion1::baseUrl() const {
    // Calls take this URL when they are built, and a retry keeps it, so changing m_useFallbackIp
    // affects new calls and not one that is waiting for its next attempt.
    return QStringLiteral("https://") + (m_useFallbackIp ? fallbackIp() : apiHost()) +
           QStringLiteral("/mv");
}

QString ApiVersion1::machineId() const {
    return uuidText(m_uuid);
}

QString ApiVersion1::computerName() {
    return ComputerName::current();
}

QString ApiVersion1::getOauthHeader() const {
    // PLAINTEXT signs by joining the two secrets with an encoded "&": consumer secret "c" and
    // token secret "t" give "c%26t". Unless both the token and its secret are present, the part
    // after "%26" stays empty, giving "c%26"; a first log-in is sent that way.
    QString header = QStringLiteral(
                         "OAuth oauth_version=\"1.0\", oauth_signature_method=\"PLAINTEXT\", "
                         "oauth_consumer_key=\"") +
                     m_consumerKey + '"';
    if (m_oauthToken && !m_oauthToken->token.isEmpty() && !m_oauthToken->secret.isEmpty()) {
        header += ",oauth_token=\"" + m_oauthToken->token + "\" ,oauth_signature=\"" +
                  m_consumerSecret + "%26" + m_oauthToken->secret + '"';
    } else {
        header += ", oauth_signature=\"" + m_consumerSecret + "%26\"";
    }
    return header;
}

HttpHeaders ApiVersion1::standardHeaders() const {
    // Built when a call starts; retries reuse the result, so a token that changes in between does
    // not reach them.
    return {{"Content-Type", "application/json"},
            {"Accept", "application/json"},
            {"Authorization", getOauthHeader()}};
}

QString ApiVersion1::peerVerifyNameFor(const QUrl &url) const {
    const QUrl fallback(QStringLiteral("https://") +
                        DeploymentSettings::shared().fallbackAddressLiveBeta);
    // Two empty hosts would compare equal, hence the first test.
    if (url.host().isEmpty() || url.host() != fallback.host()) return {};
    // A certificate names hosts and not ports, so "host:8443" is passed on as "host".
    return hostPart(apiHost());
}

// --- transport -----------------------------------------------------------------------------

void ApiVersion1::sendCall(const ApiCall &call, ReplyCompletion onCompletion) {
    HttpHeaders headers = standardHeaders();
    nlohmann::json parameters = nlohmann::json::object();
    // update throws when its argument is not an object, so a call without parameters must return
    // an empty object, not null.
    parameters.update(call.parameters());
    if (const auto own = call.headers()) headers.insert(*own);
    sendRequest(call.url(), parameters, call.encoding(), headers, call.method(), 0,
                std::move(onCompletion));
}

void ApiVersion1::sendRequest(const QUrl &url, const nlohmann::json &parameters,
                              ParameterEncoding encoding, const HttpHeaders &headers,
                              HttpMethod method, int retryCount, ReplyCompletion onCompletion) {
    // Asked before each attempt, retries included. The completion then runs before sendRequest
    // returns, so callers must be ready for an answer inside the call, and no further retry is
    // scheduled.
    if (!Reachability::shared().isReachable(url)) {
        apiVersion1Log.debug("API not reachable: " + ApiLogMasking::maskedUrl(url).toString());
        onCompletion(std::nullopt, ApiResult{0, ResponseError::notReachable});
        return;
    }

    HttpRequest request;
    request.method = method;
    request.url = url;
    request.parameters = parameters;
    request.encoding = encoding;
    request.headers = headers;
    // With the fallback address in the URL, this header still names the service's own host. It is
    // set on the request alone; the headers kept for a retry stay as the caller gave them.
    request.headers.insert(QStringLiteral("Host"), apiHost());
    // The service sees the headers the call names and no others: a request that names no
    // Accept (the log-out, the sign-in token) goes without one.
    if (!headers.contains(QStringLiteral("Accept"))) request.withheldHeaders.append("Accept");
    request.peerVerifyName = peerVerifyNameFor(url);

    // The reply to this path is a bare token with no name to mask it by, so the whole body is
    // hidden. A retry works this out again from the same URL.
    const bool secretReply = url.path().endsWith(u"/users/me/authtoken");
    // Keeps this object alive until the reply has been handled, even if its owner lets go of it.
    auto self = shared_from_this();
    sessionManager().send(request, [self, url, parameters, encoding, headers, method, retryCount,
                                    secretReply, onCompletion](const HttpResponse &response) {
        self->handleReply(url, parameters, encoding, headers, method, retryCount, secretReply,
                          response, onCompletion);
    });

    // Masking comes before encoding, so the curl line is made from masked values while the request
    // that was sent keeps the real ones.
    apiVersion1Log.debug("API request as curl:\n" +
                         ApiLogMasking::maskedRequest(request).encoded().curlCommand());
}

std::pair<std::optional<QByteArray>, ApiResult> ApiVersion1::mapReply(int status,
                                                                      const QByteArray &body) {
    // A 202 drops its body and still carries no error. login must therefore look at the status,
    // which it takes to mean that a migration is needed.
    if (status == 202) return {std::nullopt, ApiResult{status, std::nullopt}};
    if (status >= 200 && status <= 299) return {body, ApiResult{status, std::nullopt}};
    switch (status) {
        case 400:
            // The text may stand anywhere in the body, in exactly these capitals; other 400
            // replies become badRequest.
            return {std::nullopt, ApiResult{status, body.contains(kMaximumActivations)
                                                        ? ResponseError::maximumActivationsReached
                                                        : ResponseError::badRequest}};
        case 401:
            return {std::nullopt, ApiResult{status, ResponseError::unauthorized}};
        case 402:
            return {std::nullopt, ApiResult{status, ResponseError::paymentRequired}};
        case 403:
            return {std::nullopt, ApiResult{status, ResponseError::forbidden}};
        case 404:
            return {std::nullopt, ApiResult{status, ResponseError::notFound}};
        default:
            break;
    }
    // Other statuses, such as 500, carry their body as the error's message: a 500 with "Try later"
    // gives generic("Try later"). A body that is not valid UTF-8 gives unknownError.
    const auto text = utf8Text(body);
    return {std::nullopt, ApiResult{status, text ? ResponseError::generic(*text)
                                                 : ResponseError(ResponseError::unknownError)}};
}

// Runs once for each attempt that was sent. An HTTP status ends the request whatever it is, three
// kinds of transport failure end it too, and the remaining ones lead to another attempt until the
// retries are used up. onCompletion is called in each ending branch and not when a retry is
// scheduled.
void ApiVersion1::handleReply(const QUrl &url, const nlohmann::json &parameters,
                              ParameterEncoding encoding, const HttpHeaders &headers,
                              HttpMethod method, int retryCount, bool secretReply,
                              const HttpResponse &response, const ReplyCompletion &onCompletion) {
    apiVersion1Log.debug(QStringLiteral("Use fallback mode: ") +
                         (m_useFallbackIp ? QStringLiteral("true") : QStringLiteral("false")));
    apiVersion1Log.debug(QStringLiteral("API request:"));
    apiVersion1Log.debug(QString::fromLatin1(HttpRequest::methodName(method)) + ' ' +
                         ApiLogMasking::maskedUrl(url).toString());
    // A transport failure has no HTTP status, so the log shows -999 for it; callers get status 0.
    apiVersion1Log.debug("statuscode: " +
                         QString::number(response.isTransportFailure() ? -999 : response.status));
    if (!response.body.isEmpty()) {
        apiVersion1Log.debug(QStringLiteral("response data:"));
        apiVersion1Log.debug(ApiLogMasking::maskedReplyBody(response.body, secretReply));
    }

    if (!response.isTransportFailure()) {
        auto [body, result] = mapReply(response.status, response.body);
        onCompletion(std::move(body), result);
        return;
    }
    // The service did answer: asking again would get the same answer.
    if (response.failure == HttpFailure::crossOriginRedirect) {
        onCompletion(std::nullopt, ApiResult{0, ResponseError::redirectRefused});
        return;
    }
    if (response.failure == HttpFailure::tooLarge) {
        onCompletion(std::nullopt, ApiResult{0, ResponseError::replyTooLarge});
        return;
    }
    // No attempt could ever get further: asking again would only keep the user waiting for a
    // verdict that blames the network.
    if (response.failure == HttpFailure::unavailable) {
        apiVersion1Log.error("Request not sent: " + response.errorText);
        onCompletion(std::nullopt, ApiResult{0, ResponseError::httpLibraryMissing});
        return;
    }

    apiVersion1Log.debug("Request failed: " + ApiLogMasking::maskedText(response.errorText, url));
    // True once retryCount reaches maxRetries. Were maxRetries 3, the counts 0, 1 and 2 would each
    // lead to another attempt and 3 would give up, after four attempts in all.
    if (retryCount > maxRetries - 1) {
        onCompletion(std::nullopt, ApiResult{0, ResponseError::notReachable});
        return;
    }
    // The wait grows slowly: 1 before the first retry, about 1.11 before the second and 1.22
    // before the third.
    const double delay = std::exp(0.1 * retryCount);
    auto self = shared_from_this();
    Scheduler::shared().after(delay, [self, url, parameters, encoding, headers, method, retryCount,
                                      onCompletion] {
        self->sendRequest(url, parameters, encoding, headers, method, retryCount + 1, onCompletion);
    });
}

// --- authentication ------------------------------------------------------------------------

void ApiVersion1::login(const QString &username, const QString &password, bool resetDevices,
                        bool qlImport, ErrorCompletion onCompletion) {
    apiVersion1Log.trace();
    // Goes to sendRequest directly, since the credentials join the call's parameters and the body
    // is sent as JSON whatever encoding the call names.
    const LoginCallV1 call(resetDevices, qlImport, m_environment, m_partnersId, baseUrl());
    const QString name = computerName();
    nlohmann::json parameters = {
        {"x_auth_machinename",
         (name.isEmpty() ? QStringLiteral("Mac Desktop") : name).toStdString()},
        {"x_auth_machineid", machineId().toStdString()},
        {"x_auth_username", username.toStdString()},
        {"x_auth_password", password.toStdString()},
        {"x_auth_mode", "client_auth"},
    };
    // Kept in a variable because items() refers to it during the loop; a temporary could be gone
    // before the first pass.
    const nlohmann::json callParameters = call.parameters();
    for (const auto &[key, value] : callParameters.items()) {
        // The credentials win over a call parameter of the same key, the reverse of
        // ApiCallV1::parameters, where the defaults win.
        if (!parameters.contains(key)) parameters[key] = value;
    }

    auto self = shared_from_this();
    sendRequest(call.url(), parameters, ParameterEncoding::json, standardHeaders(), call.method(),
                0, [self, onCompletion](std::optional<QByteArray> body, ApiResult result) {
                    // Must come before the test for a body: mapReply gives a 202 neither body nor
                    // error, so the next branch would report success.
                    if (result.status == 202) {
                        onCompletion(ApiError(LoginError::qlUserMigrationRequired));
                        return;
                    }
                    if (!body) {
                        onCompletion(errorOf(result));
                        return;
                    }
                    std::optional<ApiError> error;
                    auto token = JsonDecoder().decode<OAuthToken>(*body);
                    if (token) {
                        self->m_oauthToken = *token.value;
                    } else {
                        error = ApiError(LoginError::noOauthToken);
                    }
                    // A reply that does not decode leaves an earlier token in place. Whatever
                    // token is held goes to the keychain before the completion runs.
                    if (self->m_oauthToken) {
                        Keychain::setPassword(self->m_keychainTokenService,
                                              self->m_oauthToken->token,
                                              self->m_oauthToken->secret);
                    }
                    onCompletion(error);
                });
}

void ApiVersion1::logout(ErrorCompletion onCompletion) {
    apiVersion1Log.trace();
    std::printf("logout v1\n");
    // Standard output may be buffered when it is not a terminal; flushing makes the line appear at
    // once.
    std::fflush(stdout);
    // Without a token there is no session to end: the completion gets an error at once, nothing is
    // sent and the keychain is left untouched.
    if (!m_oauthToken) {
        onCompletion(ApiError(DecodingError(DecodingError::Kind::valueNotFound, {},
                                            QStringLiteral("Not logged in Error."),
                                            QStringLiteral("ApiItem"))));
        return;
    }
    const LogoutCallV1 call(m_oauthToken->token, m_environment, m_partnersId, baseUrl());
    // Authorization stands alone: as no Accept is named here, sendRequest withholds that header.
    // It is built now, while the token is still held.
    const HttpHeaders headers = {{"Authorization", getOauthHeader()}};
    auto self = shared_from_this();
    sendRequest(call.url(), nlohmann::json::object(), call.encoding(), headers, call.method(), 0,
                [self, onCompletion](std::optional<QByteArray>, ApiResult result) {
                    // The facade signs the user out whatever the service answers, so the
                    // token goes too: the next start must not sign the user back in.
                    self->m_oauthToken.reset();
                    Keychain::setPassword(self->m_keychainTokenService, placeholderCredential(),
                                          placeholderCredential());
                    onCompletion(errorOf(result));
                });
}

void ApiVersion1::setToken(const QString &token, const QString &secret,
                           UserCompletion onCompletion) {
    apiVersion1Log.trace();
    // Set before the request, because getOauthHeader reads it; the answer to currentUser then
    // shows whether the service accepts the token.
    m_oauthToken = OAuthToken(token, secret);
    auto self = shared_from_this();
    currentUser([self, onCompletion](std::optional<User> user, std::optional<ApiError> error) {
        // A failure of any kind, an unreachable service included, drops the token from memory; the
        // keychain is not touched here.
        if (error) {
            self->m_oauthToken.reset();
            onCompletion(std::nullopt, error);
            return;
        }
        onCompletion(std::move(user), std::nullopt);
    });
}

// --- service operations --------------------------------------------------------------------

void ApiVersion1::currentUser(UserCompletion onCompletion) {
    apiVersion1Log.trace();
    sendCall(UserCallV1(m_environment, m_partnersId, baseUrl()),
             itemReply<User>([onCompletion](std::optional<User> user, ApiResult result) {
                 if (user && !result.error) {
                     onCompletion(std::move(user), std::nullopt);
                 } else {
                     // When the reply does not decode, result.error is empty, and the caller gets
                     // no user and no error.
                     onCompletion(std::nullopt, errorOf(result));
                 }
             }));
}

void ApiVersion1::createUser(const QString &username, const QString &password,
                             ErrorCompletion onCompletion) {
    apiVersion1Log.trace();
    // An unnamed computer is registered under its machine id, where login would send "Mac
    // Desktop". Creating a user does not sign in: m_oauthToken stays as it is.
    const QString name = computerName();
    sendCall(NewUserCallV1(m_environment, m_partnersId, username, password,
                           name.isEmpty() ? machineId() : name, machineId(), baseUrl()),
             [onCompletion](std::optional<QByteArray>, ApiResult result) {
                 onCompletion(errorOf(result));
             });
}

void ApiVersion1::getCountries(qint64 filterId, std::optional<double> latitude,
                               std::optional<double> longitude, CountriesCompletion onCompletion) {
    apiVersion1Log.trace();
    sendCall(CountryCallV1(filterId, latitude, longitude, m_environment, m_partnersId, baseUrl()),
             listReply<Country>([onCompletion](auto countries, ApiResult result, auto) {
                 // An empty list passes as a list here, unlike in serverListHandler, and a list
                 // that does not decode gives neither countries nor error.
                 if (countries && !result.error) {
                     onCompletion(std::move(countries), std::nullopt);
                 } else {
                     onCompletion(std::nullopt, errorOf(result));
                 }
             }));
}

namespace {

// An empty list is no list; a list that does not decode is a decoding error, so that the
// program can tell the user that the service's answer was unreadable.
ReplyCompletion serverListHandler(ServersCompletion onCompletion) {
    return listReply<Server>([onCompletion](auto servers, ApiResult result, auto decodingError) {
        // Three replies as examples: "[]" gives neither list nor error, a list with a broken
        // record gives the decoding error, and a 404 gives notFound. A request error takes
        // precedence, which is why the other two branches test that there is none.
        if (servers && !servers->empty() && !result.error) {
            onCompletion(std::move(servers), std::nullopt);
        } else if (decodingError && !result.error) {
            onCompletion(std::nullopt, ApiError(std::move(*decodingError)));
        } else {
            onCompletion(std::nullopt, errorOf(result));
        }
    });
}

}  // namespace

void ApiVersion1::getServers(qint64 filterId, const QString &countryCode,
                             std::optional<double> latitude, std::optional<double> longitude,
                             ServersCompletion onCompletion) {
    apiVersion1Log.trace();
    sendCall(ServerCallV1::list(filterId, countryCode, latitude, longitude, ServerJsonKind::short_,
                                m_environment, m_partnersId, baseUrl()),
             serverListHandler(std::move(onCompletion)));
}

void ApiVersion1::getCandidateServers(qint64 filterId, std::optional<QString> countryCode,
                                      std::optional<qint64> serviceId,
                                      ServersCompletion onCompletion) {
    apiVersion1Log.trace();
    // Candidates need both a country and a service. Otherwise the plain list is asked for: a
    // country alone is passed on, and a service alone is dropped.
    const ServerCallV1 call =
        countryCode && serviceId
            ? ServerCallV1::candidates(filterId, *countryCode, *serviceId, m_environment,
                                       m_partnersId, baseUrl())
            : ServerCallV1::list(filterId, countryCode, std::nullopt, std::nullopt,
                                 ServerJsonKind::short_, m_environment, m_partnersId, baseUrl());
    sendCall(call, serverListHandler(std::move(onCompletion)));
}

void ApiVersion1::getServer(qint64 id, ServerCompletion onCompletion) {
    apiVersion1Log.trace();
    sendCall(ServerCallV1::byId(id, m_environment, m_partnersId, baseUrl()),
             itemReply<Server>([onCompletion](auto server, ApiResult result) {
                 if (server && !result.error) {
                     onCompletion(*server, std::nullopt);
                 } else {
                     // ServerCompletion takes a pointer, so nullptr stands for no server; a record
                     // that does not decode arrives this way without an error.
                     onCompletion(nullptr, errorOf(result));
                 }
             }));
}

void ApiVersion1::updateUser(UserField field, const QString &newValue,
                             std::optional<QString> oldValue, ErrorCompletion onCompletion) {
    apiVersion1Log.trace();
    const UpdateUserCallV1 call(field, newValue, std::move(oldValue), m_environment, m_partnersId,
                                baseUrl());
    // The caller learns only whether the update failed; the new value is not kept here, and
    // m_oauthToken stays unchanged even when the password was updated.
    sendRequest(call.url(), call.parameters(), call.encoding(), standardHeaders(), call.method(), 0,
                [onCompletion](std::optional<QByteArray>, ApiResult result) {
                    onCompletion(errorOf(result));
                });
}

void ApiVersion1::setActiveFeatures(const std::vector<qint64> &featureIds,
                                    ErrorCompletion onCompletion) {
    apiVersion1Log.trace();
    // Without a token the call cannot be built, so nothing is sent and the completion gets no
    // error, where logout would report one.
    if (!m_oauthToken) {
        onCompletion(std::nullopt);
        return;
    }
    const SetFeaturesCallV1 call(featureIds, m_environment, m_partnersId, machineId(),
                                 m_oauthToken->token, baseUrl());
    sendRequest(call.url(), call.parameters(), call.encoding(), standardHeaders(), call.method(), 0,
                [onCompletion](std::optional<QByteArray>, ApiResult result) {
                    onCompletion(errorOf(result));
                });
}

void ApiVersion1::getStatus(StatusCompletion onCompletion) {
    apiVersion1Log.trace();
    // Base URL and partner number stand in the opposite order to the other calls' constructors.
    sendCall(StatusCallV1(m_environment, baseUrl(), m_partnersId),
             itemReply<Status>([onCompletion](auto status, ApiResult result) {
                 if (status && !result.error) {
                     onCompletion(std::move(status), std::nullopt);
                 } else {
                     onCompletion(std::nullopt, errorOf(result));
                 }
             }));
}

void ApiVersion1::getAuthToken(TextCompletion onCompletion) {
    apiVersion1Log.trace();
    const AuthTokenCallV1 call(m_environment, m_partnersId, baseUrl());
    // Starts from the call's own headers instead of the standard ones; an Accept that the call
    // does not name is thus withheld by sendRequest.
    HttpHeaders headers = call.headers().value_or(HttpHeaders{});
    headers.insert(QStringLiteral("Authorization"), getOauthHeader());
    sendRequest(call.url(), call.parameters(), call.encoding(), headers, call.method(), 0,
                [onCompletion](std::optional<QByteArray> body, ApiResult result) {
                    if (result.error) {
                        onCompletion(std::nullopt, errorOf(result));
                        return;
                    }
                    // The reply is read as plain text, not JSON. Bytes that are not UTF-8, or a
                    // 202 without a body, give no text and no error.
                    onCompletion(body ? utf8Text(*body) : std::nullopt, std::nullopt);
                });
}

void ApiVersion1::getDevices(DevicesCompletion onCompletion) {
    apiVersion1Log.trace();
    sendCall(DevicesCallV1(m_environment, m_partnersId, baseUrl()),
             listReply<Device>([onCompletion](auto devices, ApiResult result, auto) {
                 if (devices && !result.error) {
                     onCompletion(std::move(devices), std::nullopt);
                 } else {
                     onCompletion(std::nullopt, errorOf(result));
                 }
             }));
}

void ApiVersion1::getDefaultFavorites(qint64 filterId, LocationsCompletion onCompletion) {
    apiVersion1Log.trace();
    sendCall(DefaultFavoritesCallV1(filterId, m_environment, m_partnersId, baseUrl()),
             listReply<FavoriteItem>([onCompletion](auto favorites, ApiResult result, auto) {
                 // An empty list counts as none, as with servers, and only a failed request brings
                 // an error along.
                 if (!favorites || favorites->empty() || result.error) {
                     onCompletion(std::nullopt, errorOf(result));
                     return;
                 }
                 LocationList items;
                 // The records mix servers and countries; each is turned into its own type and
                 // keeps its place in the order.
                 for (const FavoriteItem &item : *favorites) {
                     if (item.isServer()) {
                         items.push_back(Server::fromFavorite(item));
                     } else {
                         items.push_back(Country::fromFavorite(item));
                     }
                 }
                 onCompletion(std::move(items), std::nullopt);
             }));
}
