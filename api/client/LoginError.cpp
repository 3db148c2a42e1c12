/*
 * Translates between log-in errors and texts in both directions. Parsing upper-cases a reply and
 * compares its beginning with what responseText gives for each case in the refusals list, so the
 * texts are spelled out in one place and both directions stay in step.
 */
#include "api/client/LoginError.h"

#include <array>

namespace {

// Holds just the cases that have a text. The two others give an empty text, and since any string
// starts with an empty one, listing them would make an unrelated reply match.
constexpr std::array<LoginError, 5> refusals = {
    LoginError::loginRequired, LoginError::upgradeRequired, LoginError::invalidConsumerRights,
    LoginError::invalidConsumerKey, LoginError::consumerKeyMissing};

}  // namespace

QString responseText(LoginError error) {
    switch (error) {
        case LoginError::loginRequired:
            return QStringLiteral("NOT LOGGED IN");
        case LoginError::upgradeRequired:
            return QStringLiteral("MAXIMUM ACTIVATIONS REACHED - UPGRADE REQUIRED");
        case LoginError::invalidConsumerRights:
            return QStringLiteral("INVALID CONSUMER ACCESS RIGHTS");
        case LoginError::invalidConsumerKey:
            return QStringLiteral("INVALID CONSUMER KEY");
        case LoginError::consumerKeyMissing:
            return QStringLiteral("CONSUMER KEY MISSING OR INVALID");
        case LoginError::noOauthToken:
        case LoginError::qlUserMigrationRequired:
            return {};
    }
    return {};
}

std::optional<LoginError> loginErrorFromResponseText(const QString &text) {
    const QString upper = text.toUpper();
    // The rest of the reply is ignored: "Not logged in: expired" becomes "NOT LOGGED IN: EXPIRED"
    // and gives loginRequired. No text is the beginning of another, so the order doesn't decide
    // the result.
    for (const LoginError error : refusals) {
        if (upper.startsWith(responseText(error))) return error;
    }
    return std::nullopt;
}

QString description(LoginError error) {
    switch (error) {
        case LoginError::loginRequired:
            return QStringLiteral("loginRequired");
        case LoginError::upgradeRequired:
            return QStringLiteral("upgradeRequired");
        case LoginError::invalidConsumerRights:
            return QStringLiteral("invalidConsumerRights");
        case LoginError::invalidConsumerKey:
            return QStringLiteral("invalidConsumerKey");
        case LoginError::consumerKeyMissing:
            return QStringLiteral("consumerKeyMissing");
        case LoginError::noOauthToken:
            return QStringLiteral("noOauthToken");
        case LoginError::qlUserMigrationRequired:
            return QStringLiteral("qlUserMigrationRequired");
    }
    return {};
}
