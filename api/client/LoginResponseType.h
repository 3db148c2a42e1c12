#pragma once

#include <QString>
#include <optional>

// The service's log-in refusal texts; part of the framework's vocabulary.
enum class LoginResponseType {
    loginRequired,
    upgradeRequired,
    invalidConsumerRights,
    invalidConsumerKey,
    consumerKeyMissing,
};

QString rawValue(LoginResponseType type);
// Exactly one of the five texts (same case, whole text), or none.
std::optional<LoginResponseType> loginResponseTypeFromRawValue(QStringView rawValue);
