#include "api/client/v1/ApiLogMasking.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <QUrlQuery>

namespace {

const QString kAccessTokens = QStringLiteral("access_tokens");

nlohmann::json maskedJson(const nlohmann::json &value) {
    if (value.is_object()) {
        nlohmann::json masked = nlohmann::json::object();
        for (const auto &[key, member] : value.items()) {
            masked[key] = ApiLogMasking::isSecretName(QString::fromStdString(key))
                              ? nlohmann::json(ApiLogMasking::obfuscated().toStdString())
                              : maskedJson(member);
        }
        return masked;
    }
    if (value.is_array()) {
        nlohmann::json masked = nlohmann::json::array();
        for (const auto &element : value) masked.push_back(maskedJson(element));
        return masked;
    }
    return value;
}

}  // namespace

const QString &ApiLogMasking::obfuscated() {
    static const QString text = QStringLiteral("OBFUSCATED");
    return text;
}

bool ApiLogMasking::isSecretName(const QString &name) {
    return name.contains(u"token", Qt::CaseInsensitive) ||
           name.contains(u"secret", Qt::CaseInsensitive) ||
           name.contains(u"password", Qt::CaseInsensitive);
}

nlohmann::json ApiLogMasking::maskedParameters(const nlohmann::json &parameters) {
    return maskedJson(parameters);
}

QUrl ApiLogMasking::maskedUrl(const QUrl &url) {
    QUrl masked = url;
    QStringList segments = url.path(QUrl::FullyEncoded).split('/');
    for (int i = 0; i + 1 < segments.size(); ++i) {
        if (segments[i] == kAccessTokens && !segments[i + 1].isEmpty()) {
            segments[i + 1] = obfuscated();
        }
    }
    masked.setPath(segments.join('/'), QUrl::TolerantMode);

    if (url.hasQuery()) {
        QUrlQuery query(url);
        QUrlQuery cleaned;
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
    if (wholeBodyIsSecret) return obfuscated();
    const nlohmann::json document = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!document.is_discarded() && (document.is_object() || document.is_array())) {
        return QString::fromStdString(maskedJson(document).dump());
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(body);
    return decoder.hasError() ? QString() : text;
}

QString ApiLogMasking::maskedText(const QString &text, const QUrl &url) {
    const QUrl masked = maskedUrl(url);
    QString result = text;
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
