#pragma once

#include "platform/http/HttpRequest.h"
#include "platform/http/HttpResponse.h"

#include <QSslConfiguration>
#include <functional>
#include <memory>

class QNetworkAccessManager;

// One HTTP session: a connection pool over which requests go out at once and whose replies
// come back on the main queue, each completion exactly once. The session keeps no cookies,
// speaks HTTP/1.1 (so a "Host" header given with a request is the one sent), follows
// redirects only within the same origin, and gives a request 60 seconds without progress.
//
// Server certificates are always verified: against the system's authorities plus the one
// named by DeploymentSettings::extraTrustedCaFile, and for the URL's host or the request's
// peerVerifyName. Nothing in this class can switch verification off.
//
// Used from the main thread only.
class HttpClient final {
public:
    using Completion = std::function<void(const HttpResponse &response)>;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    void send(const HttpRequest &request, Completion onCompletion);

    // The process's default session, made on first use and kept to the end of the process.
    static HttpClient &shared();

    // The TLS set-up of every request: the defaults with the extra trusted authority of the
    // current deployment settings, when they name one.
    static QSslConfiguration tlsConfiguration();

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
};
