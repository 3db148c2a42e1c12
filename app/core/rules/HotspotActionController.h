#pragma once

#include "app/core/location/UILocation.h"
#include "app/core/settings/Hotspot.h"

#include <functional>

class Settings;

// Remembers the Wi-Fi networks the computer joins and carries out their rules. Until the
// delegate hands it its peers it only logs.
class HotspotActionController {
public:
    // What a rule acts through; a missing one makes its step do nothing.
    struct Peers {
        Settings *settings = nullptr;
        // Whether the computer is still on that network.
        std::function<bool(const Hotspot &)> isConnected;
        std::function<bool()> vpnConnected;
        // Tells analytics that a rule starts a connection.
        std::function<void()> sendConnectionAttempt;
        std::function<void(const UILocation &)> connect;
        std::function<void()> disconnect;
        // Asks the user what to do on that network.
        std::function<void(const Hotspot &)> ask;
    };

    HotspotActionController() = default;
    explicit HotspotActionController(Peers peers);
    virtual ~HotspotActionController();

    void setPeers(Peers peers);

    void addHotspot(const Hotspot &hotspot);
    void updateHotspot(const Hotspot &hotspot);
    virtual void performAction(const Hotspot &hotspot);

    // The best location, as a rule connects to it.
    static UILocation bestLocation();

private:
    Peers m_peers;
};
