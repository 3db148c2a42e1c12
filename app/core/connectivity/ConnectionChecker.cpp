/*
 * Runs a chain of connection checks, one after another, and tells a delegate how each begins and
 * ends. Reachability leads to the captive-portal check and that to the API; a good API answer
 * leads to probing VPN servers, a bad one to a DNS look-up and, if that passes, to the API again
 * by its fallback address. finishStep() chooses the next step from the result of the last, and a
 * step with no successor ends the run. Answers that arrive later hold only a weak copy of m_alive
 * and are dropped once the checker is gone.
 */
#include "app/core/connectivity/ConnectionChecker.h"

#include "api/client/MarrowvaneApi.h"
#include "api/model/ConsumerConfiguration.h"
#include "api/model/Server.h"
#include "api/model/Status.h"
#include "app/core/connectivity/HostResolver.h"
#include "app/core/support/MVConstants.h"
#include "platform/http/HttpClient.h"
#include "platform/http/Reachability.h"
#include "platform/input/OutsideJson.h"
#include "platform/log/Log.h"

#include <QHostAddress>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <nlohmann/json.hpp>

static const Log connectionCheckerLog("ConnectionChecker");

namespace {

// The host part of "host" or "host:port".
QString hostName(const QString &hostAndPort) {
    // Without a scheme in front, QUrl would read the host of "example.org:8443" as the scheme.
    // With it, the result is "example.org"; text that does not parse comes back unchanged.
    const QUrl url(QStringLiteral("https://") + hostAndPort);
    return url.isValid() ? url.host() : hostAndPort;
}

// Captive-portal pages are fetched over the web only: a status from the service may name any
// address, and nothing but http and https has a place here.
std::optional<QUrl> captiveUrl(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    return url;
}

// The body as text, in the character set the answer names, UTF-8 when it names none; none
// when the bytes are not text of that set.
std::optional<QString> bodyText(const HttpResponse &response) {
    QByteArray charset = "UTF-8";
    const QByteArray type = response.header("Content-Type").toLower();
    const qsizetype at = type.indexOf("charset=");
    if (at >= 0) {
        // 8 is the length of "charset=". From `text/html; charset="iso-8859-1"; x=y` this keeps
        // `"iso-8859-1"`, and the next line takes the quotes off.
        charset = type.mid(at + 8).split(';').first().trimmed();
        charset.replace('"', "");
    }
    QStringDecoder decoder(charset.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid()) return std::nullopt;
    // The conversion runs when the result is assigned to a QString, so hasError() has to be asked
    // after this line.
    QString text = decoder.decode(response.body);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

}  // namespace

ConnectionChecker::ConnectionChecker() : ConnectionChecker(Services{}) {}

ConnectionChecker::ConnectionChecker(Services services)
    : apiTestDomain(MVConstants::apiUrls().hostname(ApiEnvironment::live)),
      expectedApiIpAdresses(MVConstants::expectedApiAddresses()),
      fallBackIP(MVConstants::fallbackIpAddress()),
      m_services(std::move(services)) {
    // probeServers() calls makePing without testing it, so it must be set here. The other services
    // may stay null: each is replaced by the shared or system one where it is used.
    if (!m_services.makePing) m_services.makePing = [] { return Ikev2Ping::make(); };
}

// A waiting probe is kept alive by its timer, so dropping m_pings alone would not stop it;
// invalidating the timer ends it without a report. Requests and look-ups under way are not
// cancelled here: their callbacks find m_alive expired and return.
ConnectionChecker::~ConnectionChecker() {
    for (const auto &ping : m_pings) {
        if (auto timer = ping->timeoutTimer()) timer->invalidate();
    }
}

HttpClient &ConnectionChecker::session() const {
    return m_services.http ? *m_services.http : HttpClient::shared();
}

// The delegate is optional in this and the next two methods; without one the checks run just the
// same.
void ConnectionChecker::start(ConnectionCheckerStep step) {
    if (delegate) delegate->onCheckStart(step);
}

void ConnectionChecker::complete(ConnectionCheckerStep step, ConnectionCheckerResult result) {
    if (delegate) delegate->onCheckComplete(step, result);
}

void ConnectionChecker::end(ConnectionCheckerResult result) {
    if (delegate) delegate->onCheckEnd(result);
}

// The answer is available at once, so the next step has already been started, or the run ended,
// when this returns.
void ConnectionChecker::checkReachability() {
    connectionCheckerLog.trace();
    start(ConnectionCheckerStep::reachability);
    Reachability &reachability =
        m_services.reachability ? *m_services.reachability : Reachability::shared();
    if (reachability.isReachable(QUrl(QStringLiteral("https://") + reachabilityTestHost()))) {
        finishStep(ConnectionCheckerStep::reachability, ConnectionCheckerResult::success);
        return;
    }
    connectionCheckerLog.error(QStringLiteral("Connection checker: no internet reachability"));
    finishStep(ConnectionCheckerStep::reachability, ConnectionCheckerResult::noReachability);
}

// The service's list is used only when the API, its status, the configuration and the settings are
// all there; otherwise the default endpoint stands in. An empty list from the settings is passed
// on as it is and makes checkInternet() finish with captiveCheckError.
std::vector<std::shared_ptr<ConnectionCheckEndpoint>> ConnectionChecker::captiveEndpoints() const {
    if (api && api->currentStatus() && api->currentStatus()->consumerConfiguration) {
        const auto &settings = api->currentStatus()->consumerConfiguration->settings();
        if (settings) return settings->captiveEndpoints();
    }
    return {ConnectionCheckEndpoint::defaultEndpoint()};
}

// Tries one endpoint per call and calls itself with the remainder after a wrong answer. Each call
// announces the step again, but it completes once: if the first of three endpoints has no web
// address, the second answers wrongly and the third correctly, the delegate hears two starts and
// one success.
void ConnectionChecker::checkInternet(
    std::vector<std::shared_ptr<ConnectionCheckEndpoint>> endpoints) {
    connectionCheckerLog.trace();
    start(ConnectionCheckerStep::internet);
    // Endpoints that name no web address are passed over.
    auto usable = std::find_if(endpoints.begin(), endpoints.end(), [](const auto &endpoint) {
        return endpoint && captiveUrl(endpoint->url);
    });
    if (usable == endpoints.end()) {
        finishStep(ConnectionCheckerStep::internet, ConnectionCheckerResult::captiveCheckError);
        return;
    }
    const std::shared_ptr<ConnectionCheckEndpoint> endpoint = *usable;
    // Holds only what follows the chosen endpoint, so the list shrinks with each retry and the
    // retries come to an end.
    std::vector<std::shared_ptr<ConnectionCheckEndpoint>> rest(usable + 1, endpoints.end());
    HttpRequest request;
    request.url = *captiveUrl(endpoint->url);
    session().send(request, [this, alive = std::weak_ptr<bool>(m_alive), endpoint,
                             rest = std::move(rest)](const HttpResponse &response) {
        if (!alive.lock()) return;
        // No HTTP answer at all ends the step even when endpoints remain. Any other status, an
        // error or a redirect included, is judged by its body alone.
        if (response.status == 0) {
            connectionCheckerLog.error(
                QStringLiteral("Connection checker: no internet on wifi or ethernet"));
            finishStep(ConnectionCheckerStep::internet,
                       ConnectionCheckerResult::noInternetOnWifiOrEthernet);
            return;
        }
        const std::optional<QString> text = bodyText(response);
        ConnectionCheckerResult result = ConnectionCheckerResult::captiveCheckError;
        if (text) {
            // The expected text may stand anywhere in the body. A readable body without it means a
            // captive portal; an unreadable one keeps captiveCheckError.
            result = text->contains(endpoint->expectedResponse, Qt::CaseSensitive)
                         ? ConnectionCheckerResult::success
                         : ConnectionCheckerResult::noInternetCaptivePortal;
        }
        // The last endpoint tried decides: a captive portal at the first and an unreadable body at
        // the second are reported as captiveCheckError.
        if (result != ConnectionCheckerResult::success && !rest.empty()) {
            checkInternet(rest);
            return;
        }
        finishStep(ConnectionCheckerStep::internet, result);
    });
}

// Sends the same status request by host name or, for the fallback, by fixed IP address; the flag
// also decides which step is reported.
void ConnectionChecker::checkAPI(bool fallback) {
    connectionCheckerLog.trace();
    const ConnectionCheckerStep step =
        fallback ? ConnectionCheckerStep::fallback : ConnectionCheckerStep::api;
    start(step);
    HttpRequest request;
    request.url = QUrl(QStringLiteral("https://") + (fallback ? fallBackIP : apiTestDomain) +
                       QStringLiteral("/mv/status"));
    // With the fallback the URL holds only an IP address, so this header is what tells the server
    // which host is meant.
    request.headers.insert(QStringLiteral("HOST"), apiTestDomain);
    // The fallback address is trusted only with a certificate issued for the API host.
    if (fallback) request.peerVerifyName = hostName(apiTestDomain);
    if (!request.url.isValid() || request.url.host().isEmpty()) {
        connectionCheckerLog.error(
            QStringLiteral("Connection checker: api not reachable. Error: ") +
            QStringLiteral("invalid address ") + request.url.toString());
        finishStep(step, ConnectionCheckerResult::apiNotReachable);
        return;
    }
    session().send(request, [this, alive = std::weak_ptr<bool>(m_alive), step,
                             fallback](const HttpResponse &response) {
        if (!alive.lock()) return;
        // An empty result stands for a transport failure, so that it and an unparsable body share
        // the branch below and differ only in the logged text. The HTTP status is not looked at.
        const OutsideJson::Parsed parsed = response.isTransportFailure()
                                               ? OutsideJson::Parsed{}
                                               : OutsideJson::parse(response.body);
        if (!parsed) {
            const QString error = response.isTransportFailure() ? response.errorText
                                  : parsed.fault == OutsideJson::Fault::notJson
                                      ? QStringLiteral("the answer is no JSON")
                                      : parsed.faultText();
            connectionCheckerLog.error(
                QStringLiteral("Connection checker: api not reachable. Error: ") + error);
            finishStep(step, ConnectionCheckerResult::apiNotReachable);
            return;
        }
        const nlohmann::json &json = *parsed.document;
        const auto realip = json.is_object() ? json.find("realip") : json.end();
        // The object test comes first so that the iterator is not read for an array or a number. A
        // missing, empty or non-string "realip" gives apiUnexpectedResult, which finishStep()
        // treats like an unreachable API: DNS is checked next.
        if (json.is_object() && realip != json.end() && realip->is_string() &&
            !realip->get<std::string>().empty()) {
            finishStep(step, fallback ? ConnectionCheckerResult::successWithFallback
                                      : ConnectionCheckerResult::success);
            return;
        }
        connectionCheckerLog.error(QStringLiteral(
            "Connection checker: unexpected api result. Could not read status data."));
        finishStep(step, ConnectionCheckerResult::apiUnexpectedResult);
    });
}

bool ConnectionChecker::isExpectedAddress(const QHostAddress &address) const {
    return std::any_of(expectedApiIpAdresses.begin(), expectedApiIpAdresses.end(),
                       [&](const QString &text) {
                           const QHostAddress expected(text.trimmed());
                           // An entry that does not parse gives a null address and matches
                           // nothing. The tolerant comparison lets an IPv4 address equal its
                           // IPv4-mapped IPv6 form.
                           return !expected.isNull() &&
                                  expected.isEqual(address, QHostAddress::TolerantConversion);
                       });
}

void ConnectionChecker::checkDNS() {
    connectionCheckerLog.trace();
    start(ConnectionCheckerStep::dns);
    HostResolver &resolver = m_services.resolver ? *m_services.resolver : HostResolver::system();
    resolver.lookup(hostName(apiTestDomain), [this, alive = std::weak_ptr<bool>(m_alive)](
                                                 std::optional<QList<QHostAddress>> addresses) {
        if (!alive.lock()) return;
        // An answer without addresses is no answer: the host is not reachable
        // by name.
        const bool resolved = addresses && !addresses->isEmpty();
        // One unknown address among several expected ones fails the step. all_of is true for an
        // empty list, which is why `resolved` is tested first.
        const bool expected = resolved && std::all_of(addresses->begin(), addresses->end(),
                                                      [this](const QHostAddress &address) {
                                                          return isExpectedAddress(address);
                                                      });
        finishStep(ConnectionCheckerStep::dns, expected ? ConnectionCheckerResult::success
                                                        : ConnectionCheckerResult::dnsFailed);
    });
}

void ConnectionChecker::checkPort() {
    connectionCheckerLog.trace();
    start(ConnectionCheckerStep::port);
    if (!api) {
        endPort(ConnectionCheckerResult::portCheckError);
        return;
    }
    // The error is ignored: a failed request and an empty list both leave `hosts` empty, which
    // probeServers() reports as portCheckError.
    api->getCandidateServers(std::nullopt, ServerProfile::general, std::nullopt,
                             [this, alive = std::weak_ptr<bool>(m_alive)](
                                 std::optional<ServerList> servers, std::optional<ApiError>) {
                                 if (!alive.lock()) return;
                                 std::vector<QString> hosts;
                                 if (servers) {
                                     for (const auto &server : *servers) {
                                         // Null servers do not count towards the limit: with a
                                         // limit of 3, the list a, null, b, c, d gives a, b and c.
                                         if (hosts.size() == candidateCount) break;
                                         if (server) hosts.push_back(server->ip());
                                     }
                                 }
                                 probeServers(hosts);
                             });
}

void ConnectionChecker::probeServers(const std::vector<QString> &hosts) {
    if (hosts.empty()) {
        endPort(ConnectionCheckerResult::portCheckError);
        return;
    }
    std::vector<std::shared_ptr<Ikev2Ping>> started;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        std::shared_ptr<Ikev2Ping> ping = m_services.makePing();
        // The probe stores this block, and one ended through its timer keeps it, so a strong
        // pointer here would be a cycle that is not released. `held` keeps the probe alive while
        // pingDidFinish() takes it off the list.
        ping->onCompletion = [this, alive = std::weak_ptr<bool>(m_alive),
                              probe = std::weak_ptr<Ikev2Ping>(ping)](
                                 std::optional<double> time, std::optional<UdpSocketError>) {
            auto held = probe.lock();
            if (alive.lock() && held) pingDidFinish(*held, time);
        };
        m_pings.push_back(ping);
        started.push_back(ping);
    }
    // Every probe is listed before any starts, so none can see the list incomplete.
    for (std::size_t i = 0; i < started.size(); ++i) {
        started[i]->ping(hosts[i], ikePort, portTimeout);
    }
}

// The first reply decides for success; silence counts only once it is unanimous. With three
// probes, two without a reply are merely removed, and the third then ends the step with
// portCheckError, or with success if it was answered.
void ConnectionChecker::pingDidFinish(Ikev2Ping &ping, std::optional<double> time) {
    if (m_pings.empty()) return;
    const auto found = std::find_if(m_pings.begin(), m_pings.end(),
                                    [&ping](const auto &pending) { return *pending == ping; });
    // A probe no longer listed belongs to a step already decided, and its result is dropped.
    if (found == m_pings.end()) return;
    m_pings.erase(found);
    if (time) {
        // The list is emptied before the delegate hears of the success, so a result that still
        // comes in finds nothing to match and the step cannot end twice.
        for (const auto &pending : std::exchange(m_pings, {})) {
            if (auto timer = pending->timeoutTimer()) timer->invalidate();
        }
        endPort(ConnectionCheckerResult::success);
        return;
    }
    if (m_pings.empty()) endPort(ConnectionCheckerResult::portCheckError);
}

// The port check has no successor, so its completion is also the end of the run.
void ConnectionChecker::endPort(ConnectionCheckerResult result) {
    complete(ConnectionCheckerStep::port, result);
    end(result);
}

// Reports the step, then starts its successor or ends the run. Only plain success counts as
// passed; successWithFallback does not, but the fallback step is a last one either way.
void ConnectionChecker::finishStep(ConnectionCheckerStep step, ConnectionCheckerResult result) {
    complete(step, result);
    const bool passed = result == ConnectionCheckerResult::success;
    switch (step) {
        case ConnectionCheckerStep::reachability:
            if (passed) return checkInternet(captiveEndpoints());
            break;
        case ConnectionCheckerStep::internet:
            if (passed) return checkAPI(false);
            break;
        case ConnectionCheckerStep::api:
            return passed ? checkPort() : checkDNS();
        case ConnectionCheckerStep::dns:
            if (passed) return checkAPI(true);
            break;
        case ConnectionCheckerStep::fallback:
        case ConnectionCheckerStep::port:
            break;
    }
    // The run takes the result of its last step. When the API fails and DNS then fails too, the
    // end is dnsFailed, and the API's own result is heard only in its onCheckComplete.
    end(result);
}
