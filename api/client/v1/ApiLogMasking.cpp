/*
 * Makes copies of requests, URLs, headers and reply bodies with their secret values replaced, so
 * that log lines are rendered from the copies while the originals stay unchanged. maskedRequest
 * combines the URL, parameter and header masks, and parameters and reply bodies share the
 * recursive maskedJson. isSecretName is the common test for JSON members, query items and headers.
 */
#include "api/client/v1/ApiLogMasking.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrlQuery>

namespace {

const QString kAccessTokens = QStringLiteral("access_tokens");

// Deeper than any answer of the service; what lies below is not shown. The bound keeps the
// masking's recursion (and the rendering's) far from the end of the stack, whatever the
// reply.
constexpr int kMaxShownDepth = 64;

// Replies longer than this are logged by their length alone.
constexpr qsizetype kMaxShownBodyBytes = 64 * 1024;

// The root has depth 0 and each level adds one, so an object or array at depth 64 becomes "..."
// while a plain value there is still shown. A member with a secret name is replaced whole,
// whatever its type.
nlohmann::json maskedJson(const nlohmann::json &value, int depth) {
    if (value.is_object() || value.is_array()) {
        if (depth >= kMaxShownDepth) return "...";
    }
    if (value.is_object()) {
        nlohmann::json masked = nlohmann::json::object();
        for (const auto &[key, member] : value.items()) {
            masked[key] = ApiLogMasking::isSecretName(QString::fromStdString(key))
                              ? nlohmann::json(ApiLogMasking::obfuscated().toStdString())
                              : maskedJson(member, depth + 1);
        }
        return masked;
    }
    if (value.is_array()) {
        nlohmann::json masked = nlohmann::json::array();
        for (const auto &element : value) masked.push_back(maskedJson(element, depth + 1));
        return masked;
    }
    return value;
}

QString lengthOnly(const QByteArray &body, const char *what) {
    return QStringLiteral("<%1 bytes%2>").arg(body.size()).arg(QLatin1String(what));
}

}  // namespace

const QString &ApiLogMasking::obfuscated() {
    static const QString text = QStringLiteral("OBFUSCATED");
    return text;
}

bool ApiLogMasking::isSecretName(const QString &name) {
    // A part of the name is enough: "old_password" and "X_Auth_Token" match, "oauth_consumer_key"
    // does not.
    return name.contains(u"token", Qt::CaseInsensitive) ||
           name.contains(u"secret", Qt::CaseInsensitive) ||
           name.contains(u"password", Qt::CaseInsensitive);
}

nlohmann::json ApiLogMasking::maskedParameters(const nlohmann::json &parameters) {
    return maskedJson(parameters, 0);
}

QUrl ApiLogMasking::maskedUrl(const QUrl &url) {
    QUrl masked = url;
    // Splitting the encoded path keeps a "%2F" inside a token from acting as a separator.
    // "/mv/access_tokens/abc" gives "", "mv", "access_tokens" and "abc", and the last is replaced.
    QStringList segments = url.path(QUrl::FullyEncoded).split('/');
    for (int i = 0; i + 1 < segments.size(); ++i) {
        if (segments[i] == kAccessTokens && !segments[i + 1].isEmpty()) {
            segments[i + 1] = obfuscated();
        }
    }
    // The path is already percent-encoded; the default mode would encode each "%" once more.
    masked.setPath(segments.join('/'), QUrl::TolerantMode);

    if (url.hasQuery()) {
        QUrlQuery query(url);
        QUrlQuery cleaned;
        // The name is decoded for the test, so that "%74oken" counts as "token" too.
        for (const auto &[key, value] : query.queryItems(QUrl::FullyEncoded)) {
            cleaned.addQueryItem(
                key, isSecretName(QUrl::fromPercentEncoding(key.toUtf8())) ? obfuscated() : value);
        }
        masked.setQuery(cleaned.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    }
    return masked;
}

HttpHeaders ApiLogMasking::maskedHeaders(const HttpHeaders &headers) {
    HttpHeaders masked;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        // "Authorization" contains none of the words that isSecretName looks for, so it needs its
        // own test.
        const bool secret =
            it.key().compare(u"Authorization", Qt::CaseInsensitive) == 0 || isSecretName(it.key());
        masked.insert(it.key(), secret ? obfuscated() : it.value());
    }
    return masked;
}

HttpRequest ApiLogMasking::maskedRequest(const HttpRequest &request) {
    HttpRequest masked = request;
    masked.url = maskedUrl(request.url);
    masked.parameters = maskedParameters(request.parameters);
    masked.headers = maskedHeaders(request.headers);
    return masked;
}

QString ApiLogMasking::maskedReplyBody(const QByteArray &body, bool wholeBodyIsSecret) {
    // Decided first, so that not even the length of a secret is logged.
    if (wholeBodyIsSecret) return obfuscated();
    if (body.size() > kMaxShownBodyBytes) return lengthOnly(body, "");
    // The parser keeps its own stack, so any nesting parses; masking and rendering stop at
    // kMaxShownDepth.
    const nlohmann::json document = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    // Unparsable text gives a discarded value, not an exception. A bare JSON string or number is
    // logged by length too, since it has no name that could mark it as secret.
    if (!document.is_discarded() && (document.is_object() || document.is_array())) {
        return QString::fromStdString(maskedJson(document, 0).dump());
    }
    // Text that is not JSON may be anything, a token included.
    return lengthOnly(body, ", not JSON");
}

QString ApiLogMasking::maskedText(const QString &text, const QUrl &url) {
    const QUrl masked = maskedUrl(url);
    QString result = text;
    // An error text may quote the URL in readable or in encoded form, so both are replaced.
    result.replace(url.toString(), masked.toString());
    result.replace(QString::fromLatin1(url.toEncoded()), QString::fromLatin1(masked.toEncoded()));
    return result;
}

QString obfuscateLoginString(const QString &text) {
    static const QRegularExpression expression(QStringLiteral(R"(password\\":\\"(.*)\\",\\")"),
                                               QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid()) return text;
    auto matches = expression.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (match.capturedStart(1) < 0) continue;
        QString result = text;
        result.replace(match.capturedStart(1), match.capturedLength(1),
                       ApiLogMasking::obfuscated());
        return result;
    }
    return text;
}
