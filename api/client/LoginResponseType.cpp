/*
 * Maps the log-in refusal cases to their texts and back. The way back walks the list of cases and
 * compares with rawValue, so a text is written down once.
 */
#include "api/client/LoginResponseType.h"

#include <array>

namespace {

// A new case must be added here as well as to the switch in rawValue; left out here, its text
// would not be recognised.
constexpr std::array<LoginResponseType, 5> all = {
    LoginResponseType::loginRequired, LoginResponseType::upgradeRequired,
    LoginResponseType::invalidConsumerRights, LoginResponseType::invalidConsumerKey,
    LoginResponseType::consumerKeyMissing};

}  // namespace

QString rawValue(LoginResponseType type) {
    switch (type) {
        case LoginResponseType::loginRequired:
            return QStringLiteral("NOT LOGGED IN");
        case LoginResponseType::upgradeRequired:
            return QStringLiteral("MAXIMUM ACTIVATIONS REACHED - UPGRADE REQUIRED");
        case LoginResponseType::invalidConsumerRights:
            return QStringLiteral("INVALID CONSUMER ACCESS RIGHTS");
        case LoginResponseType::invalidConsumerKey:
            return QStringLiteral("INVALID CONSUMER KEY");
        case LoginResponseType::consumerKeyMissing:
            return QStringLiteral("CONSUMER KEY MISSING OR INVALID");
    }
    return {};
}

// Compares whole texts with their case, so "NOT LOGGED IN" gives loginRequired, while "not logged
// in" or "NOT LOGGED IN!" gives none.
std::optional<LoginResponseType> loginResponseTypeFromRawValue(QStringView text) {
    for (const LoginResponseType type : all) {
        if (text == rawValue(type)) return type;
    }
    return std::nullopt;
}
