#pragma once

#include <QString>
#include <optional>

class KeyedDecodingContainer;

// An access token with its secret, as the service issues it at log-in.
struct OAuthToken {
    std::optional<QString> id;  // only the version-2 answer carries one
    QString token;
    QString secret;

    OAuthToken() = default;
    OAuthToken(QString token, QString secret)
        : token(std::move(token)), secret(std::move(secret)) {}

    // The version-1 keys "oauth_token" and "oauth_token_secret", unless the decoder is an
    // ApiJsonDecoder of version v2: then "id", "token" and "tokenSecret". All are required
    // texts; there is no fallback to the other key set.
    static OAuthToken decode(const KeyedDecodingContainer &container);

    bool operator==(const OAuthToken &other) const = default;
};
