/*
 * Turns a request description into the method, URL, headers and body bytes to send, and renders
 * that result as a curl command. Parameters are flattened recursively into key=value components,
 * which end up in the query string or a form body, or they are dumped whole as JSON. A raw body
 * takes precedence over either encoding. Nothing here changes the request itself: encoding works
 * on a copy and keeps no state between calls.
 */
#include "platform/http/HttpRequest.h"

#include <QStringList>
#include <charconv>

namespace {

QByteArray escape(const QByteArray &utf8) {
    return utf8.toPercentEncoding("/?");
}

QByteArray numberText(const nlohmann::json &value) {
    if (value.is_number_integer()) return QByteArray::number(value.get<qlonglong>());
    if (value.is_number_unsigned()) return QByteArray::number(value.get<qulonglong>());
    char buffer[64];
    // to_chars gives the shortest text that reads back as the same double (0.1 gives "0.1") and
    // ignores the locale. It writes no terminating zero, so the length comes from the returned
    // pointer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>());
    return QByteArray(buffer, static_cast<int>(result.ptr - buffer));
}

QByteArray scalarText(const nlohmann::json &value) {
    if (value.is_string()) return QByteArray::fromStdString(value.get<std::string>());
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    if (value.is_number()) return numberText(value);
    return {};
}

// Recurses down to scalars, growing the key on the way: {"a":{"b":[1,2]}} yields a[b][]=1 and
// a[b][]=2, brackets percent-encoded. An empty array or object adds no component, so its key
// vanishes, while null leaves "key=".
void appendComponents(QList<QByteArray> &components, const QByteArray &key,
                      const nlohmann::json &value) {
    if (value.is_object()) {
        for (const auto &[member, nested] : value.items()) {
            appendComponents(components, key + '[' + QByteArray::fromStdString(member) + ']',
                             nested);
        }
        return;
    }
    if (value.is_array()) {
        for (const auto &element : value) appendComponents(components, key + "[]", element);
        return;
    }
    // The key is escaped only here, once complete; escaping it at each level would encode the
    // percent signs again.
    components.append(escape(key) + '=' + escape(scalarText(value)));
}

bool putsParametersInQuery(HttpMethod method) {
    return method == HttpMethod::get || method == HttpMethod::head || method == HttpMethod::delete_;
}

bool hasHeader(const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name) {
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

QString quoted(const QByteArray &text) {
    QString escaped = QString::fromUtf8(text);
    // Backslashes go first, or those added before quotes would be doubled too.
    escaped.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + escaped + '"';
}

}  // namespace

QByteArray EncodedRequest::header(const QByteArray &name) const {
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) return entry.second;
    }
    return {};
}

QString EncodedRequest::curlCommand() const {
    QStringList parts{QStringLiteral("$ curl -v")};
    parts.append("-X " + QString::fromLatin1(method));
    for (const auto &entry : headers)
        parts.append("-H " + quoted(entry.first + ": " + entry.second));
    // A header name with nothing after its colon makes curl drop the header it would add itself.
    for (const QByteArray &name : withheldHeaders) parts.append("-H " + quoted(name + ':'));
    if (hasBody) parts.append("-d " + quoted(body));
    parts.append(quoted(url.toEncoded()));
    return parts.join(QStringLiteral(" \\\n\t"));
}

QByteArray HttpRequest::methodName(HttpMethod method) {
    switch (method) {
        case HttpMethod::get:
            return "GET";
        case HttpMethod::head:
            return "HEAD";
        case HttpMethod::post:
            return "POST";
        case HttpMethod::put:
            return "PUT";
        case HttpMethod::patch:
            return "PATCH";
        case HttpMethod::delete_:
            return "DELETE";
    }
    return "GET";
}

// Anything but an object, null included, gives an empty result.
QByteArray HttpRequest::urlEncodedParameters(const nlohmann::json &parameters) {
    QList<QByteArray> components;
    if (parameters.is_object()) {
        for (const auto &[key, value] : parameters.items()) {
            appendComponents(components, QByteArray::fromStdString(key), value);
        }
    }
    return components.join('&');
}

EncodedRequest HttpRequest::encoded() const {
    EncodedRequest result;
    result.method = methodName(method);
    result.url = url;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        result.headers.append({it.key().toUtf8(), it.value().toUtf8()});
    }
    result.withheldHeaders = withheldHeaders;

    // No return in this branch: the parameters still have to reach the query below.
    if (rawBody) {
        result.hasBody = true;
        result.body = *rawBody;
    } else if (encoding == ParameterEncoding::json) {
        result.hasBody = true;
        // Null parameters are sent as {} rather than the text null. dump() throws when a string is
        // not valid UTF-8.
        result.body = QByteArray::fromStdString(
            (parameters.is_null() ? nlohmann::json::object() : parameters).dump());
        // A Content-Type given by the caller wins, whatever its letter case.
        if (!hasHeader(result.headers, "Content-Type")) {
            result.headers.append(
                qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        }
        return result;
    }

    const QByteArray query = urlEncodedParameters(parameters);
    // Without components the URL stays untouched, and a POST with no raw body goes out with
    // hasBody false.
    if (query.isEmpty()) return result;
    // The rawBody test keeps a POST's parameters from overwriting the body set above.
    if (rawBody || putsParametersInQuery(method)) {
        // The URL's own query is kept in front: ?a=1 with b=2 becomes ?a=1&b=2. Its fully encoded
        // form is plain ASCII, so toLatin1 loses nothing.
        const QByteArray existing = url.query(QUrl::FullyEncoded).toLatin1();
        result.url.setQuery(
            QString::fromLatin1(existing.isEmpty() ? query : existing + '&' + query),
            QUrl::StrictMode);
        return result;
    }
    result.hasBody = true;
    result.body = query;
    if (!hasHeader(result.headers, "Content-Type")) {
        result.headers.append(
            qMakePair(QByteArray("Content-Type"),
                      QByteArray("application/x-www-form-urlencoded; charset=utf-8")));
    }
    return result;
}
