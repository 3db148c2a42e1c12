/*
 * Runs a local HTTPS server that records requests and answers them from scripts or fake hosts.
 * Server turns each parsed request into a FakeRequest, answer() stores it and picks a FakeReply,
 * and the reply is then written to the socket as raw bytes, possibly late, slowly or not at all.
 * start() sets up the certificate, binds the port and passes the resulting address to the hosts
 * that build links from it. The deployment settings carry that same address, so they are to be
 * taken after start().
 */
#include "FakeService.h"

#include <QtHttpServer/QAbstractHttpServer>
#include <QtHttpServer/QHttpServerRequest>

#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace {

// The captive-portal probe that the status answer names.
const QString kProbePage = QStringLiteral("/hotspot-detect.html");
const QByteArray kProbeAnswer =
    "<HTML><HEAD><TITLE>Success</TITLE></HEAD><BODY>Success</BODY></HTML>";

QByteArray methodName(QHttpServerRequest::Method method) {
    switch (method) {
        case QHttpServerRequest::Method::Get:
            return "GET";
        case QHttpServerRequest::Method::Put:
            return "PUT";
        case QHttpServerRequest::Method::Delete:
            return "DELETE";
        case QHttpServerRequest::Method::Post:
            return "POST";
        case QHttpServerRequest::Method::Head:
            return "HEAD";
        case QHttpServerRequest::Method::Options:
            return "OPTIONS";
        case QHttpServerRequest::Method::Patch:
            return "PATCH";
        case QHttpServerRequest::Method::Connect:
            return "CONNECT";
        case QHttpServerRequest::Method::Trace:
            return "TRACE";
        default:
            return "UNKNOWN";
    }
}

// A status not listed here still gets a phrase, so the status line keeps its usual shape; clients
// go by the number.
QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 409:
            return "Conflict";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// HTTP gives 1xx, 204 and 304 replies no body. Sending one would leave stray bytes that the client
// reads as the start of the next reply.
bool mayCarryBody(int status) {
    return status >= 200 && status != 204 && status != 304;
}

qint64 bodyLength(const FakeReply &reply) {
    return reply.generatedBodyBytes >= 0 ? reply.generatedBodyBytes : reply.body.size();
}

// Needs the whole length up front even if the body is made later, which is why it asks
// bodyLength(). Without a declared length the header announces the close that will mark the end of
// the body.
QByteArray statusAndHeaders(const FakeReply &reply) {
    QByteArray bytes =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers) bytes += name + ": " + value + "\r\n";
    if (mayCarryBody(reply.status)) {
        bytes += reply.declaresLength
                     ? "Content-Length: " + QByteArray::number(bodyLength(reply)) + "\r\n"
                     : QByteArray("Connection: close\r\n");
    }
    bytes += "\r\n";
    return bytes;
}

// A HEAD reply keeps the Content-Length of the full body but leaves the body out.
QByteArray serialize(const FakeReply &reply, bool headRequest) {
    QByteArray bytes = statusAndHeaders(reply);
    if (mayCarryBody(reply.status) && !headRequest) bytes += reply.body;
    return bytes;
}

// Writes a generated body in chunks as the socket drains, so that it never sits in memory
// whole; lives as long as the socket.
class BodyGenerator final : public QObject {
public:
    // Being a child of the socket, the generator is deleted along with it and needs no other
    // owner. Over TLS, pending() also counts encrypted bytes, so their progress must wake fill()
    // as well, or it could stall with data still to send.
    BodyGenerator(QTcpSocket *socket, qint64 bytes, bool closeAtEnd)
        : QObject(socket), m_socket(socket), m_left(bytes), m_closeAtEnd(closeAtEnd) {
        connect(socket, &QIODevice::bytesWritten, this, &BodyGenerator::fill);
        if (auto *tls = qobject_cast<QSslSocket *>(socket)) {
            connect(tls, &QSslSocket::encryptedBytesWritten, this, &BodyGenerator::fill);
        }
        fill();
    }

private:
    // Tops the queue up until at least four chunks, 256 KiB, are waiting, then returns until the
    // socket has written some. A body of 150000 bytes goes out as 65536, 65536 and 18928.
    void fill() {
        static const QByteArray chunk(64 * 1024, ' ');
        // A client that stopped reading closed the connection; the rest is not made.
        if (m_socket->state() != QAbstractSocket::ConnectedState) m_left = 0;
        while (m_left > 0 && pending() < 4 * chunk.size()) {
            const qint64 size = std::min<qint64>(m_left, chunk.size());
            m_socket->write(chunk.constData(), size);
            m_left -= size;
        }
        // For a body without a declared length the close is the end mark, so it waits until the
        // socket has nothing left to send.
        if (m_left == 0 && m_closeAtEnd && pending() == 0) {
            m_socket->disconnectFromHost();
        }
    }

    // What the socket still holds, as text and, after TLS, as encrypted bytes.
    qint64 pending() const {
        const auto *tls = qobject_cast<const QSslSocket *>(m_socket);
        return m_socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
    }

    QTcpSocket *m_socket;
    qint64 m_left;
    bool m_closeAtEnd;
};

// Writes a body one byte per interval.
void trickle(QTcpSocket *socket, const QByteArray &body, double secondsPerByte) {
    // The socket owns the timer, so a closed and deleted connection ends the trickle too.
    auto *timer = new QTimer(socket);
    // The position is shared because the lambda's own copies are const; each timeout moves it on
    // by one.
    auto sent = std::make_shared<qsizetype>(0);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, body, sent] {
        if (*sent >= body.size()) {
            timer->stop();
            return;
        }
        socket->write(body.mid(*sent, 1));
        ++*sent;
    });
    // The first byte goes out after one full interval. The interval is cut to whole milliseconds:
    // 0.25 gives 250, and anything below 0.001 gives 0, which fires as fast as the event loop
    // allows.
    timer->start(static_cast<int>(secondsPerByte * 1000));
}

// An empty method stands for any method. The path must be equal in its percent-encoded form, and
// the query plays no part.
bool matches(const QByteArray &method, const QString &path, const FakeRequest &request) {
    return (method.isEmpty() || method == request.method) && path == request.path;
}

}  // namespace

// Qt's HTTP server parses the requests and runs TLS; the replies are written as raw bytes,
// so that one can come late, or never.
class FakeService::Server final : public QAbstractHttpServer {
public:
    explicit Server(FakeService *owner) : m_owner(owner) {}

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override {
        FakeRequest recorded;
        recorded.method = methodName(request.method());
        recorded.path = request.url().path(QUrl::FullyEncoded);
        recorded.query = request.url().query(QUrl::FullyEncoded).toUtf8();
        recorded.headers = request.headers();
        recorded.body = request.body();

        // The reply is chosen on arrival and not after the delay, so the request is recorded at
        // once and later changes to the scripts do not affect it.
        const FakeReply reply = m_owner->answer(recorded);
        const bool head = recorded.method == "HEAD";
        // The client may be gone before a delayed reply is due; the guarded pointer then reads as
        // null and nothing is written.
        QPointer<QTcpSocket> guarded(socket);
        auto deliver = [guarded, reply, head] {
            if (!guarded) return;
            if (reply.drop) {
                guarded->abort();
                return;
            }
            // A HEAD request takes this way even for generated or trickled replies, since only the
            // header is sent.
            if (head || (reply.generatedBodyBytes < 0 && reply.secondsPerByte <= 0)) {
                guarded->write(serialize(reply, head));
                return;
            }
            guarded->write(statusAndHeaders(reply));
            if (reply.generatedBodyBytes >= 0) {
                // Only a reply without a declared length is closed at the end; otherwise the
                // client counts the bytes and the connection stays open.
                new BodyGenerator(guarded, reply.generatedBodyBytes, !reply.declaresLength);
            } else {
                trickle(guarded, reply.body, reply.secondsPerByte);
            }
        };
        if (reply.delay > 0) {
            // With the socket as context, the timer's call is dropped if the socket is deleted
            // first. A delay of 0.5 becomes 500 ms.
            QTimer::singleShot(static_cast<int>(reply.delay * 1000), socket, deliver);
        } else {
            deliver();
        }
        // Claims the request even when the reply is still to come, so that the base class does not
        // treat it as unhandled.
        return true;
    }

    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    FakeService *m_owner;
};

FakeService::FakeService(QObject *parent) : FakeService(FakeServicePki::shared(), parent) {}

FakeService::FakeService(FakeServicePki pki, QObject *parent)
    : QObject(parent), m_pki(std::move(pki)) {}

// Defined here because Server is a complete type only in this file, and m_server has to delete it.
FakeService::~FakeService() = default;

// Port 0 means the port of the last successful start, or one chosen by the system if there was
// none. Reusing it keeps addresses valid that a client got before a restart. Returns false, with
// no server left, when nothing could be bound.
bool FakeService::start(quint16 port) {
    // An earlier server has to release its port first, or listening on the same one again would
    // fail.
    stop();
    m_server = std::make_unique<Server>(this);
    applyIdentity();
    const quint16 wanted = port != 0 ? port : m_port;
    quint16 bound = m_server->listen(QHostAddress::LocalHost, wanted);
    // Another process may have taken the remembered port in the meantime. Only then is a new one
    // picked; a port the caller named is never swapped for another.
    if (bound == 0 && port == 0 && wanted != 0) {
        bound = m_server->listen(QHostAddress::LocalHost, 0);
    }
    if (bound == 0) {
        m_server.reset();
        return false;
    }
    m_port = bound;
    // The origins contain the port, so they can only be set once it is known, and again after each
    // start as it may have changed.
    m_v1.setOrigin(apiHost());
    m_links.setOrigin(apiHost());
    return true;
}

// Does nothing when no server runs. m_port is kept, which is how a later start() finds the same
// port.
void FakeService::stop() {
    if (!m_server) return;
    for (QTcpServer *listener : m_server->servers()) {
        listener->close();
        // Closing the listener only refuses new connections. Those already accepted are its
        // children and are cut here, so clients see the service go down at once.
        for (QTcpSocket *socket : listener->findChildren<QTcpSocket *>()) socket->abort();
    }
    m_server.reset();
}

bool FakeService::isListening() const {
    return m_server != nullptr;
}

QString FakeService::apiHost() const {
    return FakeServicePki::apiHostNames().first() + ':' + QString::number(m_port);
}

QString FakeService::fallbackAddress() const {
    return QStringLiteral("127.0.0.1:") + QString::number(m_port);
}

// A snapshot: the four API environments and the other hosts all point to this one server and its
// current port. If a restart ends up on another port, the settings have to be taken again.
DeploymentSettings FakeService::deploymentSettings() const {
    DeploymentSettings settings;
    settings.apiHostLive = apiHost();
    settings.apiHostBeta = apiHost();
    settings.apiHostDev = apiHost();
    settings.apiHostStaging = apiHost();
    settings.apiV2DevHost = apiHost();
    settings.fallbackAddressLiveBeta = fallbackAddress();
    settings.fallbackAddressDevStaging = fallbackAddress();
    settings.expectedApiAddresses = QStringLiteral("::1,127.0.0.1");
    settings.linkHost = apiHost();
    settings.bannerHost = apiHost();
    settings.serviceWebDomains = QStringLiteral("localhost");
    settings.helpDeskHost = apiHost();
    settings.analyticsProxyUrl =
        "https://" + apiHost() + FakeAnalyticsProxy::pathPrefix() + "track";
    settings.attributionBaseUrl = "https://" + apiHost();
    settings.oauthConsumerKey = m_v1.consumerKey;
    settings.oauthConsumerSecret = m_v1.consumerSecret;
    settings.extraTrustedCaFile = m_pki.caFile;
    return settings;
}

// QSaveFile writes to a temporary file and replaces the target on commit(), so a failure leaves an
// existing file as it was. The error pointer may be null.
bool FakeService::writeDeploymentSettings(const QString &path, QString *error) const {
    const DeploymentSettings settings = deploymentSettings();
    const nlohmann::ordered_json document = {
        {"apiHostLive", settings.apiHostLive.toStdString()},
        {"apiHostBeta", settings.apiHostBeta.toStdString()},
        {"apiHostDev", settings.apiHostDev.toStdString()},
        {"apiHostStaging", settings.apiHostStaging.toStdString()},
        {"apiV2DevHost", settings.apiV2DevHost.toStdString()},
        {"fallbackAddressLiveBeta", settings.fallbackAddressLiveBeta.toStdString()},
        {"fallbackAddressDevStaging", settings.fallbackAddressDevStaging.toStdString()},
        {"expectedApiAddresses", settings.expectedApiAddresses.toStdString()},
        {"linkHost", settings.linkHost.toStdString()},
        {"bannerHost", settings.bannerHost.toStdString()},
        {"serviceWebDomains", settings.serviceWebDomains.toStdString()},
        {"helpDeskHost", settings.helpDeskHost.toStdString()},
        {"analyticsProxyUrl", settings.analyticsProxyUrl.toStdString()},
        {"attributionBaseUrl", settings.attributionBaseUrl.toStdString()},
        {"oauthConsumerKey", settings.oauthConsumerKey.toStdString()},
        {"oauthConsumerSecret", settings.oauthConsumerSecret.toStdString()},
        {"extraTrustedCaFile", settings.extraTrustedCaFile.toStdString()},
    };
    QSaveFile file(path);
    const QByteArray bytes = QByteArray::fromStdString(document.dump(4)) + '\n';
    // The order matters: commit() runs only after a complete write, and a short write counts as a
    // failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

// Restarts a running server, which cuts its open connections. The port is passed explicitly, so
// the restart does not move to another one. Without a server the choice just waits for the next
// start().
void FakeService::present(Identity identity) {
    m_identity = identity;
    // The server takes its certificate when it starts listening.
    if (m_server) start(m_port);
}

// Needs m_server to exist and must run before listen(). Any identity other than the two named
// falls to the unknown authority.
void FakeService::applyIdentity() {
    const FakeServicePki::Identity &chosen = m_identity == Identity::apiHost ? m_pki.apiHost
                                             : m_identity == Identity::otherName
                                                 ? m_pki.otherName
                                                 : m_pki.unknownAuthority;
    m_server->sslSetup(chosen.certificate, chosen.key);
}

// A queued reply is used once. Two for the same path answer the first and the second matching
// request; after that the standing replies apply.
void FakeService::enqueue(const QByteArray &method, const QString &path, const FakeReply &reply) {
    m_queued.push_back({method, path, reply});
}

// Replaces only an entry with exactly the same method and path. An empty method counts as a method
// of its own here, so "" and "GET" for one path are both kept, and for a GET request the one set
// earlier answers.
void FakeService::setReply(const QByteArray &method, const QString &path, const FakeReply &reply) {
    m_standing.remove_if([&](const Scripted &s) { return s.method == method && s.path == path; });
    m_standing.push_back({method, path, reply});
}

// Put at the front, so the newest handler is asked first and can override older ones. A handler
// that returns nothing passes the request on.
void FakeService::addHandler(Handler handler) {
    m_handlers.push_front(std::move(handler));
}

// Drops the scripted answers only; the recorded requests and what the fake hosts have stored
// remain.
void FakeService::clearReplies() {
    m_queued.clear();
    m_standing.clear();
    m_handlers.clear();
}

QList<FakeRequest> FakeService::requests(const QString &path) const {
    QList<FakeRequest> found;
    for (const FakeRequest &request : m_requests) {
        if (request.path == path) found.append(request);
    }
    return found;
}

// The first source with an answer wins: queued replies, standing replies, handlers, then the
// built-in hosts. A test can thus override any host for a single path without switching it off.
FakeReply FakeService::answer(const FakeRequest &request) {
    // Recorded before an answer is looked for, so requests that end in a 404 or a dropped
    // connection are listed too.
    m_requests.append(request);
    if (m_observer) m_observer(request);

    for (auto it = m_queued.begin(); it != m_queued.end(); ++it) {
        if (!matches(it->method, it->path, request)) continue;
        // Copied before erase(), which destroys the entry the iterator points to.
        const FakeReply reply = it->reply;
        m_queued.erase(it);
        return reply;
    }
    for (const Scripted &standing : m_standing) {
        if (matches(standing.method, standing.path, request)) return standing.reply;
    }
    for (const Handler &handler : m_handlers) {
        if (auto reply = handler(request)) return *reply;
    }
    // Each host returns nothing for a request that is not its own, which lets the next one try; a
    // host asked earlier wins where paths overlap.
    if (auto reply = m_analytics.handle(request)) return *reply;
    if (auto reply = m_attribution.handle(request)) return *reply;
    if (auto reply = m_links.handle(request)) return *reply;
    if (auto reply = m_banners.handle(request)) return *reply;
    if (auto reply = m_helpDesk.handle(request)) return *reply;
    if (auto reply = m_v1.handle(request)) return *reply;
    if (request.method == "GET" && request.path == kProbePage) {
        return FakeReply::text(200, kProbeAnswer, "text/html");
    }
    return FakeReply::json(404, {{"error", "NOT FOUND"}});
}
