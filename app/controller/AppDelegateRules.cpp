/*
 * Answers yes-or-no questions about token items, sessions, start-up activities and service replies
 * from the arguments alone, and looks up the texts that a failed connect shows. Nothing here keeps
 * state, so the callers pass in what they have just read.
 */
#include "app/controller/AppDelegateRules.h"

#include "app/core/support/LocalizedString.h"

namespace AppDelegateRules {

bool isUsableToken(const std::optional<Keychain::LoginData> &item) {
    // The token sits in the item's username field; the password plays no part in the answer.
    return item && !item->username.isEmpty() && item->username != placeholderToken();
}

bool hasSession(bool userSignedIn, const std::optional<Keychain::LoginData> &item) {
    return userSignedIn && isUsableToken(item);
}

bool startUpGateOpen(const std::set<AppActivity> &activities) {
    // An empty set opens the gate, and so does one that holds only other activities.
    return !activities.contains(AppActivity::launching) &&
           !activities.contains(AppActivity::onboarding) &&
           !activities.contains(AppActivity::initializingVpnManager);
}

bool isUnreadableAnswer(bool hasValue, const std::optional<ApiError> &error) {
    // An error decides by itself: one that isn't a decoding error gives false even without a
    // value, so an ordinary failed request doesn't count as unreadable.
    if (error) return error->decodingError().has_value();
    return !hasValue;
}

QString localizedDescription(const ApiError &error) {
    if (const auto response = error.responseError()) return response->localizedDescription();
    return error.description();
}

QString serverListErrorMessage() {
    return localizedString("AppDelegateLastConnectionErrorServerList",
                           "VPN connection failed: could not get server list.");
}

QString noServersErrorMessage() {
    return localizedString("AppDelegateLastConnectionErrorServer",
                           "VPN connection failed: no servers found.");
}

QString heldByKillSwitchErrorMessage() {
    return localizedString("AppDelegateLastConnectionErrorKillSwitch",
                           "The kill switch blocks your internet, so the servers of this "
                           "location can't be fetched. Choose a single server, or unblock the "
                           "connection and choose the location again.");
}

QString connectErrorMessage() {
    return localizedString("AppDelegateVPNConnectionMessage",
                           "VPN connection failed: error while trying to connect.");
}

}  // namespace AppDelegateRules
