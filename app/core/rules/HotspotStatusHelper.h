#pragma once

#include "app/core/settings/Hotspot.h"

#include <QMetaObject>
#include <memory>
#include <optional>

class HotspotActionController;
class Scheduler;
class Settings;
class Timer;
class WifiClient;

// The Wi-Fi network the computer is on, with its rule. When the network changes it waits 10
// seconds and then has the rule of the network it settled on applied. Without a Wi-Fi client
// (the default) no network is reported, so no rule acts.
class HotspotStatusHelper {
public:
    static constexpr double kActionDelay = 10;

    HotspotStatusHelper();
    // All outlive this helper; `scheduler` null means the shared one.
    HotspotStatusHelper(WifiClient &client, Settings &settings, HotspotActionController &actions,
                        Scheduler *scheduler = nullptr);
    // Owns its client.
    HotspotStatusHelper(std::unique_ptr<WifiClient> client, Settings &settings,
                        HotspotActionController &actions, Scheduler *scheduler = nullptr);
    virtual ~HotspotStatusHelper();
    HotspotStatusHelper(const HotspotStatusHelper &) = delete;
    HotspotStatusHelper &operator=(const HotspotStatusHelper &) = delete;

    // The network of the first associated Wi-Fi interface.
    virtual std::optional<Hotspot> getCurrentHotspot() const;
    // Whether any Wi-Fi interface is on that network; the rule is not compared.
    bool isConnected(const Hotspot &hotspot) const;

    bool hasPendingAction() const { return m_actionTimer != nullptr; }

    // Has `actions` apply the rule of the network the computer is on, once, as after a log-in.
    // Before the Wi-Fi client has first heard from NetworkManager that waits until it has, so a
    // slow NetworkManager does not cost the rule. `actions` outlives this helper.
    void performCurrentHotspotAction(HotspotActionController &actions);

private:
    void ssidDidChange(const QString &interfaceName);
    void performHotspotAction(const Hotspot &hotspot);
    Scheduler &scheduler() const;

    std::unique_ptr<WifiClient> m_ownClient;
    WifiClient *m_client = nullptr;
    Settings *m_settings = nullptr;
    HotspotActionController *m_actions = nullptr;
    Scheduler *m_scheduler = nullptr;
    std::shared_ptr<Timer> m_actionTimer;
    HotspotActionController *m_waitingForCurrent = nullptr;
    QMetaObject::Connection m_loadedConnection;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
