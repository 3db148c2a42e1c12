#pragma once

#include "api/model/ConnectionCheckEndpoint.h"
#include "app/core/connection/Ikev2Ping.h"
#include "app/core/connection/PingObserver.h"
#include "app/core/connectivity/ConnectionCheckerDelegate.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class HostResolver;
class HttpClient;
class MarrowvaneApi;
class Reachability;
struct UdpSocketError;

// Diagnoses why the program cannot reach the service: a chain of up to six probes (network
// reachability, internet past a captive portal, the service API, the DNS answer for the API
// host, the API through the fallback address, the IKEv2 port of the best servers). Each
// probe's outcome picks the next one; the delegate hears the start and the outcome of every
// probe and exactly one end per run. Nothing waits on the main thread: HTTP, name lookups
// and port probes all answer on the main queue.
//
// The certificate of the API is checked for the API host's name on both the direct and the
// fallback path: the fallback request goes to the address but names the host, as the API
// client does in fallback mode.
class ConnectionChecker final : public PingObserver {
public:
    // The peers the checker talks through. Null members take the process's own.
    struct Services {
        Reachability *reachability = nullptr;
        HostResolver *resolver = nullptr;
        HttpClient *http = nullptr;
        std::function<std::shared_ptr<Ikev2Ping>()> makePing;
    };

    // Each server answers on this port.
    static constexpr int ikePort = 500;
    static constexpr double portTimeout = 3.1;
    static constexpr int candidateCount = 3;

    ConnectionChecker();
    explicit ConnectionChecker(Services services);
    ~ConnectionChecker() override;
    ConnectionChecker(const ConnectionChecker &) = delete;
    ConnectionChecker &operator=(const ConnectionChecker &) = delete;

    // Not owned; it must outlive the runs it hears or be reset to null first.
    ConnectionCheckerDelegate *delegate = nullptr;
    // Gives the candidate servers of the port probe and the captive-portal endpoints of its
    // last status. Not owned.
    MarrowvaneApi *api = nullptr;
    // Host (with an optional port) of the API and DNS probes and the "Host" of both API
    // requests.
    QString apiTestDomain;
    // The addresses under which the API host may be published.
    QStringList expectedApiIpAdresses;
    // Address (with an optional port) of the fallback probe.
    QString fallBackIP;

    // The web host whose reachability stands for the network's.
    static QString reachabilityTestHost() { return QStringLiteral("www.example.com"); }

    // The one entry point: starts a run at the reachability probe.
    void checkReachability();
    void checkInternet(std::vector<std::shared_ptr<ConnectionCheckEndpoint>> endpoints);
    void checkAPI(bool fallback);
    void checkDNS();
    void checkPort();
    void finishStep(ConnectionCheckerStep step, ConnectionCheckerResult result);

    // The port probes still waiting for an answer.
    const std::vector<std::shared_ptr<Ikev2Ping>> &pings() const { return m_pings; }

    // PingObserver
    void pingDidFinish(Ikev2Ping &ping, std::optional<double> time) override;

    // The captive-portal endpoints the run uses after a reachable network: those of the last
    // status, else the built-in one.
    std::vector<std::shared_ptr<ConnectionCheckEndpoint>> captiveEndpoints() const;
    // An address in `expectedApiIpAdresses`, compared as parsed addresses.
    bool isExpectedAddress(const class QHostAddress &address) const;

private:
    void start(ConnectionCheckerStep step);
    void complete(ConnectionCheckerStep step, ConnectionCheckerResult result);
    void end(ConnectionCheckerResult result);
    void endPort(ConnectionCheckerResult result);
    void probeServers(const std::vector<QString> &hosts);
    HttpClient &session() const;

    Services m_services;
    std::vector<std::shared_ptr<Ikev2Ping>> m_pings;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
