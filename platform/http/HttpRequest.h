#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>
#include <optional>

enum class HttpMethod { get, head, post, put, patch, delete_ };

// How the parameters travel. URL encoding puts them into the query string for GET, HEAD and
// DELETE and into a form body for the other methods; JSON encoding always sends them as one
// JSON object in the body, whatever the method (a GET included).
enum class ParameterEncoding { url, json };

using HttpHeaders = QMap<QString, QString>;

// The raw bytes of one request after its parameters have been encoded.
struct EncodedRequest {
    QByteArray method;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QList<QByteArray> withheldHeaders;
    bool hasBody = false;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;

    // A curl command line that repeats the request. It shows the values as they are: mask
    // secrets in the request before encoding it for a log.
    QString curlCommand() const;
};

// One HTTP request: parameters are a JSON object whose members may be texts, numbers,
// flags, arrays or objects.
struct HttpRequest {
    HttpMethod method = HttpMethod::get;
    QUrl url;
    nlohmann::json parameters = nlohmann::json::object();
    ParameterEncoding encoding = ParameterEncoding::url;
    HttpHeaders headers;
    // Headers the transport would add by itself that this request must go without: libcurl
    // sends "Accept: */*" unless told otherwise.
    QList<QByteArray> withheldHeaders;
    // When set, the body exactly as given (a file's bytes, say) and the parameters go into
    // the query string whatever the method; the caller names its Content-Type.
    std::optional<QByteArray> rawBody;
    // The name the server's certificate must be issued for, when the URL names the server by
    // another name or by address. Empty: the URL's host.
    QString peerVerifyName;
    // A smaller cap than the client's on this request's reply: a reply larger than it ends
    // the request with HttpFailure::tooLarge, as one past the client's own cap does.
    std::optional<qint64> maxReplyBytes;

    EncodedRequest encoded() const;

    static QByteArray methodName(HttpMethod method);
    // The query-string form of the parameters: members in key order, arrays as "key[]",
    // objects as "key[member]", flags as 1 and 0, numbers in their shortest decimal form,
    // everything but letters, digits and "-._~/?" percent-encoded.
    static QByteArray urlEncodedParameters(const nlohmann::json &parameters);
};
