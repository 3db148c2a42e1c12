/*
 * Sends HTTP requests through libcurl's multi interface on the Qt event loop, without a thread of
 * its own. send() stores a Transfer and start() gives it an easy handle; curl then says through
 * onSocket() and onTimer() what to wait for, and the notifiers and the timer answer with act().
 * act() passes ended transfers to finish(), which follows a redirect by starting the same Transfer
 * again or hands the response to MainQueue. The engine has no lock, so its calls belong on the
 * thread that made it.
 */
#include "platform/http/HttpClient.h"

#include "platform/http/CurlApi.h"

#include "platform/bundle/Bundle.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/log/Log.h"
#include "platform/runtime/MainQueue.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <list>
#include <map>

namespace {

static const Log httpClientLog("HttpClient");

// Only once an engine has loaded the library.
const CurlApi &curl() {
    // Dereferences without a test: get() returns null when loading failed, which is why send()
    // turns back on a null m_multi before it makes any curl call.
    return *CurlApi::get();
}

constexpr int kMaxRedirects = 10;

QByteArray userAgent() {
    return (Bundle::name() + '/' + Bundle::version() + " (" + Bundle::build() + "; Linux)")
        .toUtf8();
}

// Where a request finds the authorities it trusts: the system's plus the one the deployment
// names. Parsing a whole bundle of authorities costs far more than the rest of a request, and
// libcurl would parse it for every connection, so the system's authorities are looked up in
// their hashed directory, one file when a chain needs it; only the deployment's own file is
// read whole. Without such a directory, one bundle of both is made once and shared.
struct Trust {
    QByteArray caFile;
    QByteArray caPath;
    std::shared_ptr<const QByteArray> bundle;
};

QByteArray curlDefault(CURLINFO what) {
    CURL *easy = curl().easy_init();
    char *value = nullptr;
    curl().easy_getinfo(easy, what, &value);
    QByteArray copy(value);
    curl().easy_cleanup(easy);
    return copy;
}

QByteArray readPem(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = file.readAll();
    return text.contains("-----BEGIN CERTIFICATE-----") ? text : QByteArray();
}

// Three outcomes: with a hashed directory, caPath plus the extra file by name; without one but
// with an extra file, a joined bundle in memory; with neither, an empty Trust, for which start()
// sets no authority option.
Trust makeTrust(const QString &extraCaFile) {
    static const QByteArray systemDirectory = [] {
        const QByteArray path = curlDefault(CURLINFO_CAPATH);
        return !path.isEmpty() && QFileInfo(QString::fromLocal8Bit(path)).isDir() ? path
                                                                                  : QByteArray();
    }();

    QByteArray extra;
    if (!extraCaFile.isEmpty()) {
        extra = readPem(extraCaFile);
        if (extra.isEmpty()) {
            httpClientLog.error("No certificate could be read from the extra trusted CA file " +
                                extraCaFile);
        }
    }
    Trust trust;
    if (!systemDirectory.isEmpty()) {
        trust.caPath = systemDirectory;
        if (!extra.isEmpty()) trust.caFile = QFile::encodeName(extraCaFile);
    } else if (!extra.isEmpty()) {
        const QByteArray system = curlDefault(CURLINFO_CAINFO);
        QFile file(QString::fromLocal8Bit(system));
        QByteArray pem =
            !system.isEmpty() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        // Without the line break the last END line and the first BEGIN line would run together,
        // and the certificate after them could be lost.
        if (!pem.isEmpty() && !pem.endsWith('\n')) pem += '\n';
        trust.bundle = std::make_shared<const QByteArray>(pem + extra);
    }
    // Otherwise curl's own defaults, as it was built.
    return trust;
}

const Trust &currentTrust() {
    static QString configuredFor;
    static Trust trust;
    static bool made = false;

    const QString caFile = DeploymentSettings::shared().extraTrustedCaFile;
    // `made` is needed beside the path: with no extra file configured the path equals the fresh
    // configuredFor, and makeTrust() would not run.
    if (!made || caFile != configuredFor) {
        made = true;
        configuredFor = caFile;
        trust = makeTrust(caFile);
    }
    return trust;
}

bool sameOrigin(const QUrl &a, const QUrl &b) {
    // One default serves both URLs, as their schemes must be equal anyway: https without a port
    // and https with port 443 are one origin, while http and https never are.
    const int defaultPort = a.scheme() == u"https" ? 443 : 80;
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort) == b.port(defaultPort);
}

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QByteArray hostForCurl(const QString &host) {
    // An IPv6 address has colons of its own, and CURLOPT_CONNECT_TO separates its fields by
    // colons, so ::1 becomes [::1].
    return host.contains(u':') ? '[' + host.toUtf8() + ']' : host.toUtf8();
}

}  // namespace

// Owns the multi handle, the transfers and the socket notifiers. curl holds raw pointers to the
// engine and to its transfers, so neither may move: the transfers sit in a std::list, where adding
// or removing one leaves the others in place.
class HttpClient::Engine final {
public:
    Engine() {
        if (!CurlApi::get(&m_loadError)) {
            httpClientLog.error(m_loadError);
            return;
        }
        m_multi = curl().multi_init();
        curl().multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &Engine::onSocket);
        curl().multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl().multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &Engine::onTimer);
        curl().multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer,
                         [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    }

    // Requests still running get a connection failure, so that their callers are answered too. The
    // order is the one curl asks for: an easy handle leaves the multi handle before it is freed,
    // and the multi handle goes last.
    ~Engine() {
        m_timer.stop();
        for (Transfer &transfer : m_transfers) {
            curl().multi_remove_handle(m_multi, transfer.easy);
            HttpResponse response;
            response.failure = HttpFailure::connection;
            response.errorText = QStringLiteral("The HTTP session was closed.");
            deliver(transfer, response);
            release(transfer);
        }
        m_transfers.clear();
        for (auto &[socket, watch] : m_watches) forget(watch);
        if (m_multi) curl().multi_cleanup(m_multi);
    }

    void send(const HttpRequest &request, Completion onCompletion) {
        if (!m_multi) {
            HttpResponse response;
            response.failure = HttpFailure::unavailable;
            response.errorText = m_loadError;
            MainQueue::async([onCompletion = std::move(onCompletion), response] {
                if (onCompletion) onCompletion(response);
            });
            return;
        }
        Transfer &transfer = m_transfers.emplace_back();
        transfer.request = request.encoded();
        transfer.peerVerifyName = request.peerVerifyName;
        // Copied, so that setLimits() affects later requests only.
        transfer.limits = limits;
        if (request.maxReplyBytes) {
            // A request can lower the limit but not raise it: with a limit of 1000, asking for
            // 5000 still gives 1000.
            transfer.limits.maxReplyBytes =
                std::min(transfer.limits.maxReplyBytes, *request.maxReplyBytes);
        }
        transfer.trust = currentTrust();
        transfer.completion = std::move(onCompletion);
        start(transfer);
    }

    Limits limits;

private:
    // One request from send() to its completion, across redirects. The fields before `easy` last
    // throughout, though a redirect may change the request; those from `easy` on belong to one
    // attempt. There is no destructor to free the curl handle and lists, so release() must run
    // before a transfer is dropped.
    struct Transfer {
        EncodedRequest request;
        QString peerVerifyName;
        Limits limits;
        Trust trust;
        Completion completion;
        int redirects = 0;

        CURL *easy = nullptr;
        curl_slist *headerList = nullptr;
        curl_slist *connectTo = nullptr;
        char errorBuffer[CURL_ERROR_SIZE] = {};
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        bool tooLarge = false;
    };

    struct Watch {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    // --- one transfer --------------------------------------------------------------------

    void start(Transfer &transfer) {
        const EncodedRequest &request = transfer.request;
        transfer.headers.clear();
        transfer.body.clear();
        transfer.tooLarge = false;
        transfer.errorBuffer[0] = 0;

        CURL *easy = curl().easy_init();
        transfer.easy = easy;
        curl().easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
        curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
        // easy_setopt is variadic and its type checks are off, so number options must be passed as
        // long; a plain 1 would be an int.
        curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https,http");
        curl().easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
        curl().easy_setopt(easy, CURLOPT_PROXY, "");
        // A connection of its own for every request: on a reused connection that turns out
        // to be closed, curl would send the request a second time by itself.
        curl().easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        curl().easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        // Redirects are left to finish(), which checks the origin before anything is sent there.
        curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl().easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        // Counts for one attempt: a redirect calls start() again and begins a new span, so a
        // request with two redirects may take up to three.
        curl().easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                           static_cast<long>(transfer.limits.attemptTimeoutMs));
        curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                           static_cast<long>(transfer.limits.connectTimeoutMs));
        curl().easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl().easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!transfer.trust.caPath.isEmpty()) {
            curl().easy_setopt(easy, CURLOPT_CAPATH, transfer.trust.caPath.constData());
            // A null CAINFO switches off curl's built-in bundle, which would otherwise be parsed
            // for each connection beside the directory.
            curl().easy_setopt(
                easy, CURLOPT_CAINFO,
                transfer.trust.caFile.isEmpty() ? nullptr : transfer.trust.caFile.constData());
        } else if (transfer.trust.bundle) {
            // NOCOPY leaves the bytes where they are, so the transfer's own reference to the
            // bundle must outlive the handle, even if currentTrust() has made another one since.
            curl_blob blob{const_cast<char *>(transfer.trust.bundle->constData()),
                           static_cast<size_t>(transfer.trust.bundle->size()), CURL_BLOB_NOCOPY};
            curl().easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        }

        // The certificate is checked for the peer name: the URL names that host, and curl is
        // told to connect to the address instead.
        QUrl target = request.url;
        if (!transfer.peerVerifyName.isEmpty() &&
            transfer.peerVerifyName.compare(request.url.host(), Qt::CaseInsensitive) != 0) {
            const int port = request.url.port(request.url.scheme() == u"https" ? 443 : 80);
            target.setHost(transfer.peerVerifyName);
            // The form is name:port:host:port. For peer name vpn.example and an https URL on
            // node.example it is vpn.example:443:node.example:443, so the certificate is checked
            // for vpn.example while the connection goes to node.example.
            const QByteArray route =
                hostForCurl(transfer.peerVerifyName) + ':' + QByteArray::number(port) + ':' +
                hostForCurl(request.url.host()) + ':' + QByteArray::number(port);
            transfer.connectTo = curl().slist_append(nullptr, route.constData());
            curl().easy_setopt(easy, CURLOPT_CONNECT_TO, transfer.connectTo);
        }
        curl().easy_setopt(easy, CURLOPT_URL, target.toEncoded().constData());

        if (request.method == "HEAD") {
            // Given as a custom method, HEAD would leave curl waiting for a body that never comes.
            curl().easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else {
            curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.constData());
        }
        if (request.hasBody) {
            // The size is given because a body may hold zero bytes. curl doesn't copy what
            // POSTFIELDS points to, so the body must stay unchanged in transfer.request while the
            // attempt runs.
            curl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                               static_cast<curl_off_t>(request.body.size()));
            curl().easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.constData());
        }

        curl_slist *headers = nullptr;
        headers = curl().slist_append(headers, ("User-Agent: " + userAgent()).constData());
        // No "Expect: 100-continue" round trip before a larger body.
        headers = curl().slist_append(headers, "Expect:");
        for (const auto &[name, value] : request.headers) {
            // libcurl's form for a header with an empty value is the name and a semicolon; with a
            // colon it would leave the header out instead.
            const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
            headers = curl().slist_append(headers, line.constData());
        }
        // A name with a colon and nothing after it removes a header libcurl adds by itself.
        for (const QByteArray &name : request.withheldHeaders) {
            headers = curl().slist_append(headers, (name + ':').constData());
        }
        // curl keeps the pointer, not a copy of the list, so release() frees it only after the
        // handle.
        transfer.headerList = headers;
        curl().easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

        curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Engine::onHeader);
        curl().easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Engine::onBody);
        curl().easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);

        // Nothing is sent yet: curl asks for a timeout through onTimer(), and the request begins
        // when m_timer fires.
        curl().multi_add_handle(m_multi, easy);
    }

    // curl calls this for one header line at a time. A return other than the length aborts the
    // transfer, and finish() then reads tooLarge to tell the size limit from a network error.
    static size_t onHeader(char *data, size_t size, size_t count, void *user) {
        auto *transfer = static_cast<Transfer *>(user);
        const size_t length = size * count;
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(length)).trimmed();
        // A status line opens a new block, so the headers of an interim reply such as 100 are
        // dropped.
        if (line.startsWith("HTTP/")) {
            transfer->headers.clear();
            return length;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) return length;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            const qint64 announced = value.toLongLong();
            if (announced > transfer->limits.maxReplyBytes) {
                transfer->tooLarge = true;
                return 0;
            }
            // The whole body in one block: a compressed body only starts the growth.
            if (announced > transfer->body.capacity()) {
                transfer->body.reserve(static_cast<qsizetype>(announced));
            }
        }
        transfer->headers.append({name, value});
        return length;
    }

    static size_t onBody(char *data, size_t size, size_t count, void *user) {
        auto *transfer = static_cast<Transfer *>(user);
        const size_t length = size * count;
        const qint64 needed = transfer->body.size() + static_cast<qint64>(length);
        if (needed > transfer->limits.maxReplyBytes) {
            transfer->tooLarge = true;
            return 0;
        }
        // Growing by doubling, in place where the allocator can: left to itself, append moves
        // the whole body into a new block every time it grows, a cost on the main thread that
        // grows with the reply.
        if (needed > transfer->body.capacity()) {
            // With a capacity of 16000 and 20000 needed, 32000 is reserved; under a limit of 30000
            // it is 30000. `needed` is within the limit here, so the size asked for is too.
            const qint64 doubled =
                std::min(2 * transfer->body.capacity(), transfer->limits.maxReplyBytes);
            transfer->body.reserve(static_cast<qsizetype>(std::max(needed, doubled)));
        }
        transfer->body.append(data, static_cast<qsizetype>(length));
        return length;
    }

    // Ends one attempt. A redirect that may be followed starts the transfer again and returns
    // early; every other path falls through to the delivery at the end, after which the transfer
    // no longer exists.
    void finish(Transfer &transfer, CURLcode code) {
        long status = 0;
        curl().easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        curl().multi_remove_handle(m_multi, transfer.easy);

        HttpResponse response;
        if (code == CURLE_OK && status > 0) {
            QByteArray location;
            for (const auto &[name, value] : transfer.headers) {
                if (name.compare("Location", Qt::CaseInsensitive) == 0) location = value;
            }
            if (isRedirect(status) && !location.isEmpty()) {
                const QUrl from = transfer.request.url;
                const QUrl to = from.resolved(QUrl::fromEncoded(location));
                if (!sameOrigin(from, to)) {
                    httpClientLog.debug("Redirect from " + from.host() + " to " + to.host() +
                                        " refused: another origin");
                    response.failure = HttpFailure::crossOriginRedirect;
                    response.errorText = QStringLiteral("The server redirected to another origin.");
                } else if (transfer.redirects >= kMaxRedirects) {
                    // The count is raised only after this test, so ten redirects are followed and
                    // the eleventh ends here.
                    response.failure = HttpFailure::connection;
                    response.errorText = QStringLiteral("Too many redirects.");
                } else {
                    ++transfer.redirects;
                    transfer.request.url = to;
                    // These go on as a GET without a body; 307 and 308 repeat the method and the
                    // body as they were.
                    if (status == 303 ||
                        ((status == 301 || status == 302) && transfer.request.method == "POST")) {
                        transfer.request.method = "GET";
                        transfer.request.hasBody = false;
                        transfer.request.body.clear();
                    }
                    release(transfer);
                    start(transfer);
                    return;
                }
            } else {
                response.status = static_cast<int>(status);
                response.headers = std::move(transfer.headers);
                response.body = std::move(transfer.body);
                // Growth may have left up to half the block unused; giving it back is cheap.
                if (response.body.capacity() - response.body.size() > response.body.size() / 8) {
                    response.body.squeeze();
                }
            }
        } else if (transfer.tooLarge) {
            response.failure = HttpFailure::tooLarge;
            response.errorText = QStringLiteral("The reply is larger than %1 bytes.")
                                     .arg(transfer.limits.maxReplyBytes);
        } else {
            response.failure =
                code == CURLE_OPERATION_TIMEDOUT ? HttpFailure::timedOut : HttpFailure::connection;
            response.errorText = transfer.errorBuffer[0] != 0
                                     ? QString::fromUtf8(transfer.errorBuffer)
                                     : QString::fromUtf8(curl().easy_strerror(code));
            // Only the host and the kind of failure: a path may carry a token.
            httpClientLog.debug("Request to " + transfer.request.url.host() +
                                " failed with curl error " +
                                QString::number(static_cast<int>(code)));
        }

        deliver(transfer, response);
        release(transfer);
        // Compared by address, as `transfer` is an element of this very list. The reference is
        // dead afterwards, so this has to be the last step.
        m_transfers.remove_if([&](const Transfer &t) { return &t == &transfer; });
    }

    static void deliver(Transfer &transfer, const HttpResponse &response) {
        if (!transfer.completion) return;
        // Not called directly: act() may be in the middle of its loop, and a completion may send
        // again or destroy the client.
        MainQueue::async(
            [completion = std::move(transfer.completion), response] { completion(response); });
        transfer.completion = nullptr;
    }

    static void release(Transfer &transfer) {
        // The handle goes before the lists it points to. The pointers are then set to null, so
        // that a second call frees nothing twice.
        if (transfer.easy) curl().easy_cleanup(transfer.easy);
        transfer.easy = nullptr;
        curl().slist_free_all(transfer.headerList);
        transfer.headerList = nullptr;
        curl().slist_free_all(transfer.connectTo);
        transfer.connectTo = nullptr;
    }

    // --- the event loop ------------------------------------------------------------------

    void act(curl_socket_t socket, int events) {
        // Tells curl that a socket is ready or the timeout has passed, then collects the transfers
        // that have ended; curl queues these as messages and makes no callback for them.
        int running = 0;
        curl().multi_socket_action(m_multi, socket, events, &running);
        int queued = 0;
        while (CURLMsg *message = curl().multi_info_read(m_multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            Transfer *transfer = nullptr;
            curl().easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            // Copied out first: finish() removes the handle, and the message doesn't survive that.
            const CURLcode code = message->data.result;
            if (transfer) finish(*transfer, code);
        }
    }

    static int onSocket(CURL *, curl_socket_t socket, int what, void *user, void *) {
        static_cast<Engine *>(user)->watch(socket, what);
        return 0;
    }

    static int onTimer(CURLM *, long timeoutMs, void *user) {
        auto *engine = static_cast<Engine *>(user);
        // A negative value means that no timeout is wanted. 0 fires on a later turn of the event
        // loop, not inside this callback, from which curl must not be called again.
        if (timeoutMs < 0) {
            engine->m_timer.stop();
        } else {
            engine->m_timer.start(static_cast<int>(timeoutMs));
        }
        return 0;
    }

    void watch(curl_socket_t socket, int what) {
        if (what == CURL_POLL_REMOVE) {
            const auto found = m_watches.find(socket);
            if (found == m_watches.end()) return;
            forget(found->second);
            m_watches.erase(found);
            return;
        }
        Watch &watch = m_watches[socket];
        const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
        const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
        if (wantRead && !watch.read) {
            watch.read = notifier(socket, QSocketNotifier::Read, CURL_CSELECT_IN);
        }
        if (wantWrite && !watch.write) {
            watch.write = notifier(socket, QSocketNotifier::Write, CURL_CSELECT_OUT);
        }
        // Going from INOUT to IN leaves the write notifier in place but off; left on, it would
        // fire again and again while the socket can be written.
        if (watch.read) watch.read->setEnabled(wantRead);
        if (watch.write) watch.write->setEnabled(wantWrite);
    }

    QSocketNotifier *notifier(curl_socket_t socket, QSocketNotifier::Type type, int events) {
        auto *made = new QSocketNotifier(socket, type);
        QObject::connect(made, &QSocketNotifier::activated, made,
                         [this, socket, events] { act(socket, events); });
        return made;
    }

    // The notifier may be the one whose signal is running now.
    static void forget(Watch &watch) {
        for (QSocketNotifier *notifier : {watch.read, watch.write}) {
            if (!notifier) continue;
            // Off at once, since curl may close the socket before the deferred delete runs.
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
        watch = {};
    }

    CURLM *m_multi = nullptr;
    QString m_loadError;
    QTimer m_timer;
    std::list<Transfer> m_transfers;
    std::map<curl_socket_t, Watch> m_watches;
};

HttpClient::HttpClient() : m_engine(std::make_unique<Engine>()) {}

// Defined here, where Engine is a complete type, as unique_ptr needs that to delete it.
HttpClient::~HttpClient() = default;

HttpClient &HttpClient::shared() {
    // Never destroyed: replies may still arrive while the process exits.
    static HttpClient *client = new HttpClient();
    return *client;
}

const HttpClient::Limits &HttpClient::limits() const {
    return m_engine->limits;
}

void HttpClient::setLimits(const Limits &limits) {
    m_engine->limits = limits;
}

void HttpClient::send(const HttpRequest &request, Completion onCompletion) {
    m_engine->send(request, std::move(onCompletion));
}
