#pragma once

#include <QString>
#include <optional>

// The error of a failed log-in. Only noOauthToken (the answer is no token) and
// qlUserMigrationRequired (the service answered 202: the account must be migrated first)
// are produced; the others name the service's refusal texts.
enum class LoginError {
    loginRequired,
    upgradeRequired,
    invalidConsumerRights,
    invalidConsumerKey,
    consumerKeyMissing,
    noOauthToken,
    qlUserMigrationRequired,
};

// The service's text of the case; empty for the last two.
QString responseText(LoginError error);
// The case whose text begins the upper-cased `text`, tried in declaration order, or none.
std::optional<LoginError> loginErrorFromResponseText(const QString &text);
// The case's name, for the logs.
QString description(LoginError error);
