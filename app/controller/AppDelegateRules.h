#pragma once

#include "api/client/ApiError.h"
#include "api/client/Keychain.h"
#include "app/controller/AppActivity.h"
#include "app/core/connectivity/StatusPoll.h"

#include <QString>
#include <optional>
#include <set>

// The decisions of the application's delegate as plain functions, so that tables test them
// without a display.
namespace AppDelegateRules {

constexpr double defaultStatusPollInterval = StatusPoll::defaultInterval;
constexpr double minimumStatusPollInterval = StatusPoll::minimumInterval;
// The access token a log-out leaves in the token item.
inline QString placeholderToken() {
    return QStringLiteral("quux");
}

inline double statusPollInterval(double reported) {
    return StatusPoll::interval(reported);
}

// Whether the token item holds a token to sign in with: not absent, empty or the placeholder.
bool isUsableToken(const std::optional<Keychain::LoginData> &item);

// Whether the session may act (connect): a signed-in user and a usable token item.
bool hasSession(bool userSignedIn, const std::optional<Keychain::LoginData> &item);

// Whether a reply of the service could not be read: it failed to decode, or it brought
// neither its value nor an error (what the facade answers for a body that isn't its record).
bool isUnreadableAnswer(bool hasValue, const std::optional<ApiError> &error);

// Whether the first popover may open: none of the start-up activities is left.
bool startUpGateOpen(const std::set<AppActivity> &activities);

// The description an error shows to people: a request's fixed text, else what the error says.
QString localizedDescription(const ApiError &error);

// "VPN connection failed: could not get server list."
QString serverListErrorMessage();
// "VPN connection failed: no servers found."
QString noServersErrorMessage();
// "VPN connection failed: error while trying to connect."
QString connectErrorMessage();
// Why a location can't be connected to while the kill switch blocks the internet, and what
// the user can do.
QString heldByKillSwitchErrorMessage();

}  // namespace AppDelegateRules
