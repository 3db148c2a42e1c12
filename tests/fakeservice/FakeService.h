#pragma once

#include "FakeAnalyticsProxy.h"
#include "FakeApiV1.h"
#include "FakeAttributionHost.h"
#include "FakeBannerHost.h"
#include "FakeHelpDesk.h"
#include "FakeLinksHost.h"
#include "FakeReply.h"
#include "FakeRequest.h"
#include "FakeServicePki.h"

#include "platform/bundle/DeploymentSettings.h"

#include <QObject>
#include <QString>
#include <functional>
#include <list>
#include <memory>
#include <optional>

// The Marrowvane service for tests and the demo: a real HTTPS server on the loopback
// address, speaking the version-1 API (FakeApiV1) with realistic JSON.
//
//     FakeService service;
//     ASSERT_TRUE(service.start());
//     DeploymentSettings::setShared(service.deploymentSettings());
//     service.enqueue("GET", "/mv/status", FakeReply::empty(503));   // the next status call
//     ... run the client ...
//     EXPECT_EQ(service.requests().back().header("Authorization"), "OAuth ...");
//
// Each request is answered, in this order of precedence, by: the first queued one-shot
// reply for its method and path; a standing reply for them; the added handlers, newest
// first; the version-1 API; else 404. Every request is recorded before it is answered.
// Runs on the thread that made it (the tests' main thread), on the Qt event loop.
class FakeService final : public QObject {
    Q_OBJECT

public:
    // Which certificate the server shows in the TLS handshake.
    enum class Identity { apiHost, otherName, unknownAuthority };

    using Handler = std::function<std::optional<FakeReply>(const FakeRequest &request)>;

    // With the process's shared certificates, or with a set of one's own.
    explicit FakeService(QObject *parent = nullptr);
    explicit FakeService(FakeServicePki pki, QObject *parent = nullptr);
    ~FakeService() override;

    // Listens on 127.0.0.1 at `port` (0: any free port). Also restarts a stopped service,
    // keeping its data and its port when `port` is 0.
    bool start(quint16 port = 0);
    // Stops listening and drops every open connection, so that connections are refused.
    void stop();
    bool isListening() const;
    quint16 port() const { return m_port; }

    // "localhost:PORT": the API host of every environment.
    QString apiHost() const;
    // "127.0.0.1:PORT": the fallback address of every environment.
    QString fallbackAddress() const;
    const FakeServicePki &pki() const { return m_pki; }

    // Settings that point a client at this service (hosts, fallback addresses, the consumer
    // credentials it accepts, the trusted test authority).
    DeploymentSettings deploymentSettings() const;
    bool writeDeploymentSettings(const QString &path, QString *error = nullptr) const;

    // Restarts a running service on its port, so that open connections close and new ones
    // see the new certificate.
    void present(Identity identity);

    // An empty method matches every method.
    void enqueue(const QByteArray &method, const QString &path, const FakeReply &reply);
    void setReply(const QByteArray &method, const QString &path, const FakeReply &reply);
    void addHandler(Handler handler);
    // Forgets queued and standing replies and added handlers.
    void clearReplies();

    // The version-1 API's accounts, tokens and data; change them freely between requests.
    FakeApiV1 &v1() { return m_v1; }
    // The analytics proxy and the attribution host, answered before the version-1 API.
    FakeAnalyticsProxy &analytics() { return m_analytics; }
    FakeAttributionHost &attribution() { return m_attribution; }
    // The links endpoint, answered before the version-1 API.
    FakeLinksHost &links() { return m_links; }
    // The banner content host, answered before the version-1 API.
    FakeBannerHost &banners() { return m_banners; }
    // The help desk's requests and uploads, answered before the version-1 API.
    FakeHelpDesk &helpDesk() { return m_helpDesk; }

    const QList<FakeRequest> &requests() const { return m_requests; }
    QList<FakeRequest> requests(const QString &path) const;
    void clearRequests() { m_requests.clear(); }

    // Called after each request is recorded and before it is answered.
    void setObserver(std::function<void(const FakeRequest &request)> observer) {
        m_observer = std::move(observer);
    }

private:
    class Server;
    struct Scripted {
        QByteArray method;
        QString path;
        FakeReply reply;
    };

    FakeReply answer(const FakeRequest &request);
    void applyIdentity();

    const FakeServicePki m_pki;
    std::unique_ptr<Server> m_server;
    Identity m_identity = Identity::apiHost;
    quint16 m_port = 0;
    std::list<Scripted> m_queued;
    std::list<Scripted> m_standing;
    std::list<Handler> m_handlers;
    FakeApiV1 m_v1;
    FakeAnalyticsProxy m_analytics;
    FakeAttributionHost m_attribution;
    FakeLinksHost m_links;
    FakeBannerHost m_banners;
    FakeHelpDesk m_helpDesk;
    QList<FakeRequest> m_requests;
    std::function<void(const FakeRequest &)> m_observer;
};
