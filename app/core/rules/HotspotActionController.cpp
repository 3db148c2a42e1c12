/*
 * Keeps the list of known networks in the settings and turns a network's rule into a signal. The
 * list edits are left to HotspotRules; this class loads the list, passes it on and stores the
 * result. performAction() first remembers the network, then checks that the computer is still on
 * it, and only then acts.
 */
#include "app/core/rules/HotspotActionController.h"

#include "app/core/rules/HotspotRules.h"
#include "app/core/settings/Settings.h"
#include "app/core/support/LocalizedString.h"
#include "app/core/support/StringHelpers.h"
#include "platform/log/Log.h"

static const Log hotspotActionControllerLog("HotspotActionController");

HotspotActionController::HotspotActionController(Peers peers) : m_peers(std::move(peers)) {}

HotspotActionController::~HotspotActionController() = default;

void HotspotActionController::setPeers(Peers peers) {
    m_peers = std::move(peers);
}

UILocation HotspotActionController::bestLocation() {
    return UILocation{.kind = LocationType::smart,
                      .name = localizedString("HotspotActionAnyLocationItem", "Best location"),
                      .iconName = QStringLiteral("ic_smartlocation"),
                      .category = LocationCategory::general};
}

void HotspotActionController::addHotspot(const Hotspot &hotspot) {
    if (!m_peers.settings) return;
    std::vector<Hotspot> known = m_peers.settings->wifiKnownHotspots();
    // The list is a local copy, so an addition takes effect only once it is written back; a
    // network already known causes no write.
    if (HotspotRules::addHotspot(known, hotspot)) m_peers.settings->setWifiKnownHotspots(known);
}

void HotspotActionController::updateHotspot(const Hotspot &hotspot) {
    if (!m_peers.settings) return;
    std::vector<Hotspot> known = m_peers.settings->wifiKnownHotspots();
    if (HotspotRules::updateHotspot(known, hotspot)) m_peers.settings->setWifiKnownHotspots(known);
}

void HotspotActionController::performAction(const Hotspot &hotspot) {
    hotspotActionControllerLog.debug("rule " + QString::number(rawValue(hotspot.action)) + " for " +
                                     StringHelpers::forLog(hotspot.ssid));
    // Remembering comes before the connection check, so a network that was left in the meantime is
    // still stored. A rule already stored for it is not overwritten.
    addHotspot(hotspot);
    if (!m_peers.isConnected || !m_peers.isConnected(hotspot)) {
        hotspotActionControllerLog.debug(QStringLiteral("no longer on that network: nothing done"));
        return;
    }
    switch (hotspot.action) {
        case WifiJoinAction::ask:
            emit askRequested(hotspot);
            break;
        case WifiJoinAction::connect:
            // An existing VPN connection is left as it is. If this peer is not set, the VPN counts
            // as not connected and the request goes out.
            if (m_peers.vpnConnected && m_peers.vpnConnected()) break;
            emit connectRequested(bestLocation());
            break;
        case WifiJoinAction::disconnect:
            emit disconnectRequested();
            break;
        // These two emit nothing; the network has still been remembered above.
        case WifiJoinAction::ignore:
        case WifiJoinAction::connectOnce:
            break;
    }
}
