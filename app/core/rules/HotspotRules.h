#pragma once

#include "app/core/settings/Hotspot.h"

#include <QString>
#include <optional>
#include <vector>

// The decisions behind the Wi-Fi rules, free of any peer: how a network's security is read,
// which rule a network gets, how the stored list changes and what each notification answer
// means.
namespace HotspotRules {

// Identifiers of the hot-spot notification and of its choices.
inline constexpr const char *kCategory = "marrowvane.hotspot.action";
inline constexpr const char *kAlwaysConnect = "marrowvane.hotspot.action.alwaysConnect";
inline constexpr const char *kConnectOnce = "marrowvane.hotspot.action.connectOnce";
inline constexpr const char *kIgnore = "marrowvane.hotspot.action.ignore";
inline constexpr const char *kAlwaysDisconnect = "marrowvane.hotspot.action.alwaysDisconnect";
// The key the notification service reports for a click on the notification's body.
inline constexpr const char *kContentClicked = "default";

// An access point is encrypted when it announces privacy (WEP) or any WPA or RSN capability,
// WPA3 and enterprise networks included; only a network with none of them is open.
HotspotSecurity securityFromAccessPointFlags(quint32 flags, quint32 wpaFlags, quint32 rsnFlags);

// Whether two rules are for the same network: name and security; the rule is not compared.
bool sameNetwork(const Hotspot &a, const Hotspot &b);

// The first stored rule for that network, else a new one with the default of its security.
// No network name means no network.
std::optional<Hotspot> hotspotFor(const QString &ssid, HotspotSecurity security,
                                  const std::vector<Hotspot> &known, WifiJoinAction secureDefault,
                                  WifiJoinAction openDefault);

// Appends the network unless it is stored already (its stored rule stays); true when the
// list changed.
bool addHotspot(std::vector<Hotspot> &known, const Hotspot &hotspot);
// Replaces the first stored rule of the same network; true when the list changed.
bool updateHotspot(std::vector<Hotspot> &known, const Hotspot &hotspot);

// What an answer to the hot-spot notification does: apply `action`, and store it as the
// network's rule when `save` is true. `dismiss` withdraws the notification afterwards.
struct NotificationAnswer {
    WifiJoinAction action;
    bool save;
    bool dismiss;
};
// None for an answer that does nothing.
std::optional<NotificationAnswer> answerFor(const QString &actionKey);

}  // namespace HotspotRules
