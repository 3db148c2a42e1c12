#pragma once

#include "platform/http/HttpRequest.h"
#include "platform/http/HttpResponse.h"

#include <QtGlobal>
#include <functional>
#include <memory>

// One HTTP session over libcurl, driven by the main thread's event loop: requests go out at
// once and their replies come back on the main queue, each completion exactly once (also
// when the client is destroyed first: then as a failure).
//
// Each request is exactly one HTTP exchange on a connection of its own: nothing here resends
// a request by itself, so a caller's retry schedule is the only one. The session keeps no
// cookies, speaks HTTP/1.1 (so a "Host" header given with a request is the one sent) and
// uses no proxy. It follows redirects only within the same origin; a redirect to another
// origin ends the request with HttpFailure::crossOriginRedirect. A reply larger than
// `Limits::maxReplyBytes` (after decompression), or than the request's own smaller
// `maxReplyBytes`, ends it with HttpFailure::tooLarge, and an
// attempt that takes longer than `Limits::attemptTimeoutMs` in all ends with
// HttpFailure::timedOut, however slowly the bytes keep coming. Where libcurl can't be loaded
// every request ends at once with HttpFailure::unavailable, its errorText saying why.
//
// Server certificates are always verified: against the system's authorities plus the one
// named by DeploymentSettings::extraTrustedCaFile, and for the URL's host or the request's
// peerVerifyName. Nothing in this class can switch verification off.
//
// Used from the main thread only.
class HttpClient final {
public:
    using Completion = std::function<void(const HttpResponse &response)>;

    struct Limits {
        qint64 maxReplyBytes = 32 * 1024 * 1024;
        int attemptTimeoutMs = 60'000;
        int connectTimeoutMs = 30'000;
    };

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    void send(const HttpRequest &request, Completion onCompletion);

    // Apply to requests sent afterwards.
    const Limits &limits() const;
    void setLimits(const Limits &limits);

    // The process's default session, made on first use and kept to the end of the process.
    static HttpClient &shared();

private:
    class Engine;
    std::unique_ptr<Engine> m_engine;
};
