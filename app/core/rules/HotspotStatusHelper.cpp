/*
 * Turns the client's Wi-Fi changes into calls of the action controller, each made after a delay
 * that a newly joined network restarts. The SSID handler looks up the network's rule and arms
 * m_actionTimer, whose firing hands that rule to performAction. The rule for the network the
 * computer is already on takes a second path without the delay: at once when the client is loaded,
 * else on its loaded signal. Networks and rules are looked up afresh for each query, so no current
 * network is cached here.
 */
#include "app/core/rules/HotspotStatusHelper.h"

#include "app/core/rules/HotspotActionController.h"
#include "app/core/rules/HotspotRules.h"
#include "app/core/settings/Settings.h"
#include "app/core/support/StringHelpers.h"
#include "platform/log/Log.h"
#include "platform/runtime/Scheduler.h"
#include "platform/wifi/WifiClient.h"

#include <utility>

static const Log hotspotStatusHelperLog("HotspotStatusHelper");

namespace {

std::optional<Hotspot> hotspotOf(const WifiClient::Interface &wifi, const Settings &settings) {
    return HotspotRules::hotspotFor(
        wifi.ssid,
        HotspotRules::securityFromAccessPointFlags(wifi.flags, wifi.wpaFlags, wifi.rsnFlags),
        settings.wifiKnownHotspots(), settings.wifiJoinSecureAction(),
        settings.wifiJoinOpenAction());
}

}  // namespace

HotspotStatusHelper::HotspotStatusHelper() = default;

HotspotStatusHelper::HotspotStatusHelper(WifiClient &client, Settings &settings,
                                         HotspotActionController &actions, Scheduler *scheduler)
    : m_client(&client), m_settings(&settings), m_actions(&actions), m_scheduler(scheduler) {
    // The client calls on the main thread: its bus delivers signals to this thread's loop.
    client.setSsidHandler([this](const QString &name) { ssidDidChange(name); });
    // The waiting controller is taken out before it is used, so a further loaded signal finds null
    // and does not apply the rule twice.
    m_loadedConnection = QObject::connect(&client, &WifiClient::loaded, [this] {
        HotspotActionController *waiting = std::exchange(m_waitingForCurrent, nullptr);
        if (waiting) performCurrentHotspotAction(*waiting);
    });
}

HotspotStatusHelper::HotspotStatusHelper(std::unique_ptr<WifiClient> client, Settings &settings,
                                         HotspotActionController &actions, Scheduler *scheduler)
    : HotspotStatusHelper(*client, settings, actions, scheduler) {
    m_ownClient = std::move(client);
}

HotspotStatusHelper::~HotspotStatusHelper() {
    *m_alive = false;
    if (m_actionTimer) m_actionTimer->invalidate();
    QObject::disconnect(m_loadedConnection);
    // An outside client can live longer than this helper, and its handler captures `this`. An
    // owned client still exists here, since members are destroyed after this body.
    if (m_client) m_client->setSsidHandler({});
}

void HotspotStatusHelper::performCurrentHotspotAction(HotspotActionController &actions) {
    if (m_client && !m_client->isLoaded()) {
        hotspotStatusHelperLog.debug(
            QStringLiteral("Wi-Fi not read yet: the current network's rule follows"));
        // There is a single slot: a second call before the client has loaded replaces the
        // controller that waits.
        m_waitingForCurrent = &actions;
        return;
    }
    if (const std::optional<Hotspot> hotspot = getCurrentHotspot()) actions.performAction(*hotspot);
}

Scheduler &HotspotStatusHelper::scheduler() const {
    return m_scheduler ? *m_scheduler : Scheduler::shared();
}

std::optional<Hotspot> HotspotStatusHelper::getCurrentHotspot() const {
    if (!m_client) return std::nullopt;
    for (const WifiClient::Interface &wifi : m_client->interfaces()) {
        // The first interface with a BSSID decides. When its network has no name the result is
        // none, and later interfaces are not tried.
        if (!wifi.bssid.isEmpty()) return hotspotOf(wifi, *m_settings);
    }
    return std::nullopt;
}

bool HotspotStatusHelper::isConnected(const Hotspot &hotspot) const {
    if (!m_client) return false;
    for (const WifiClient::Interface &wifi : m_client->interfaces()) {
        const std::optional<Hotspot> current = hotspotOf(wifi, *m_settings);
        if (current && HotspotRules::sameNetwork(*current, hotspot)) return true;
    }
    return false;
}

void HotspotStatusHelper::ssidDidChange(const QString &interfaceName) {
    const std::optional<WifiClient::Interface> wifi = m_client->interface(interfaceName);
    if (!wifi) return;
    hotspotStatusHelperLog.debug("New SSID: " + StringHelpers::forLog(wifi->ssid));
    // Leaving a network leaves a pending rule armed: when it fires the rule finds the
    // computer gone from that network and only remembers it.
    const std::optional<Hotspot> hotspot = hotspotOf(*wifi, *m_settings);
    if (!hotspot) return;
    // A newly joined network restarts the wait: with A joined at 0 s and B at 4 s, A's timer is
    // dropped and B's rule is due at 14 s.
    if (m_actionTimer) m_actionTimer->invalidate();
    hotspotStatusHelperLog.debug("installing action timer for hotspot: " +
                                 StringHelpers::forLog(hotspot->ssid));
    // The timer carries a copy of the rule as read now, so a rule edited during the wait is not
    // picked up by this callback.
    m_actionTimer = scheduler().scheduledTimer(
        kActionDelay, false,
        [this, alive = std::weak_ptr<bool>(m_alive), settled = *hotspot](Timer &) {
            if (alive.lock()) performHotspotAction(settled);
        });
    hotspotStatusHelperLog.debug(QStringLiteral("did set hotspot timer"));
}

void HotspotStatusHelper::performHotspotAction(const Hotspot &hotspot) {
    // Cleared before acting, so hasPendingAction() is already false while the controller runs.
    m_actionTimer.reset();
    hotspotStatusHelperLog.debug(QStringLiteral("did set hotspot timer"));
    if (m_actions) m_actions->performAction(hotspot);
}
