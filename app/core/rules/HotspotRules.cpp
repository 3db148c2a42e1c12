/*
 * Holds the decisions about Wi-Fi rules as functions without state of their own: they work on the
 * list the caller passes in, and the two that change it return whether it changed, so the caller
 * knows when to store it. sameNetwork() is the one test of identity that every lookup here goes
 * through.
 */
#include "app/core/rules/HotspotRules.h"

#include <algorithm>

namespace HotspotRules {

HotspotSecurity securityFromAccessPointFlags(quint32 flags, quint32 wpaFlags, quint32 rsnFlags) {
    constexpr quint32 privacy = 0x1;
    // Any one sign of encryption is enough: flags 0x1 with both other values 0 gives encrypted,
    // and so does a nonzero rsnFlags with flags 0. Flags 0x2 alone gives none, as only the lowest
    // bit is tested.
    const bool encrypted = (flags & privacy) != 0 || wpaFlags != 0 || rsnFlags != 0;
    return encrypted ? HotspotSecurity::encrypted : HotspotSecurity::none;
}

// The action is not part of the identity. An open network with the same name as an encrypted one
// is a different network, so it does not inherit that one's rule.
bool sameNetwork(const Hotspot &a, const Hotspot &b) {
    return a.ssid == b.ssid && a.security == b.security;
}

std::optional<Hotspot> hotspotFor(const QString &ssid, HotspotSecurity security,
                                  const std::vector<Hotspot> &known, WifiJoinAction secureDefault,
                                  WifiJoinAction openDefault) {
    if (ssid.isEmpty()) return std::nullopt;
    const WifiJoinAction fallback =
        security == HotspotSecurity::encrypted ? secureDefault : openDefault;
    const Hotspot wanted{ssid, security, fallback};
    const auto stored = std::find_if(
        known.begin(), known.end(), [&](const Hotspot &rule) { return sameNetwork(rule, wanted); });
    // A stored rule wins over the default, which applies only to a network not yet in the list.
    return stored != known.end() ? *stored : wanted;
}

bool addHotspot(std::vector<Hotspot> &known, const Hotspot &hotspot) {
    const bool present = std::any_of(known.begin(), known.end(), [&](const Hotspot &rule) {
        return sameNetwork(rule, hotspot);
    });
    // Refusing a duplicate keeps the earlier rule and its action; changing it is left to
    // updateHotspot().
    if (present) return false;
    known.push_back(hotspot);
    return true;
}

bool updateHotspot(std::vector<Hotspot> &known, const Hotspot &hotspot) {
    const auto stored = std::find_if(known.begin(), known.end(), [&](const Hotspot &rule) {
        return sameNetwork(rule, hotspot);
    });
    // An unknown network is not added here, and the list stays untouched.
    if (stored == known.end()) return false;
    *stored = hotspot;
    return true;
}

std::optional<NotificationAnswer> answerFor(const QString &actionKey) {
    if (actionKey == QLatin1String(kContentClicked))
        return NotificationAnswer{WifiJoinAction::connect, false, true};
    if (actionKey == QLatin1String(kAlwaysConnect))
        return NotificationAnswer{WifiJoinAction::connect, true, false};
    if (actionKey == QLatin1String(kConnectOnce))
        return NotificationAnswer{WifiJoinAction::connect, false, false};
    if (actionKey == QLatin1String(kIgnore))
        return NotificationAnswer{WifiJoinAction::ignore, true, false};
    if (actionKey == QLatin1String(kAlwaysDisconnect))
        return NotificationAnswer{WifiJoinAction::disconnect, true, false};
    // A key that matches none of the above gives no answer, which the caller must tell apart from
    // ignore.
    return std::nullopt;
}

}  // namespace HotspotRules
