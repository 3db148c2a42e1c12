#pragma once

#include "platform/http/HttpRequest.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>
#include <QUrl>

// What the request logs may show of a request or a reply. Every value whose name holds
// "token", "secret" or "password", the Authorization header, the access token in a path
// after "access_tokens/" and a whole reply that is itself a secret become "OBFUSCATED".
// The values are masked before a line is rendered, never searched for in the rendered text.
class ApiLogMasking final {
public:
    ApiLogMasking() = delete;

    static const QString &obfuscated();

    static bool isSecretName(const QString &name);
    static nlohmann::json maskedParameters(const nlohmann::json &parameters);
    static QUrl maskedUrl(const QUrl &url);
    static HttpHeaders maskedHeaders(const HttpHeaders &headers);
    static HttpRequest maskedRequest(const HttpRequest &request);
    // A JSON object or array as compact text with its secret members masked and anything
    // nested deeper than 64 levels shown as "..."; any other body, and one over 64 KiB, as
    // its length alone, e.g. "<120 bytes, not JSON>"; "OBFUSCATED" alone when
    // `wholeBodyIsSecret`.
    static QString maskedReplyBody(const QByteArray &body, bool wholeBodyIsSecret);
    // `text` with the request's URL, as it may appear in an error text, masked.
    static QString maskedText(const QString &text, const QUrl &url);
};

// The text with the first password value of a JSON body inside a curl command line (every
// double quote escaped by a backslash) replaced by "OBFUSCATED". The request logs mask the
// parameters before rendering them and do not rely on it.
QString obfuscateLoginString(const QString &text);
