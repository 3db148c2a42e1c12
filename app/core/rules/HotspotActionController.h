#pragma once

#include "app/core/location/UILocation.h"
#include "app/core/settings/Hotspot.h"

#include <QObject>
#include <functional>

class Settings;

// Remembers the Wi-Fi networks the computer joins and carries out their rules: what a rule
// does goes out as a signal to whoever owns the connection and the questions. Until the
// delegate hands it its peers it only logs.
class HotspotActionController : public QObject {
    Q_OBJECT

public:
    // What a rule reads; without them nothing is remembered and no rule acts.
    struct Peers {
        Settings *settings = nullptr;
        // Whether the computer is still on that network.
        std::function<bool(const Hotspot &)> isConnected;
        std::function<bool()> vpnConnected;
    };

    HotspotActionController() = default;
    explicit HotspotActionController(Peers peers);
    ~HotspotActionController() override;
    HotspotActionController(const HotspotActionController &) = delete;
    HotspotActionController &operator=(const HotspotActionController &) = delete;

    void setPeers(Peers peers);

    void addHotspot(const Hotspot &hotspot);
    void updateHotspot(const Hotspot &hotspot);
    virtual void performAction(const Hotspot &hotspot);

    // The best location, as a rule connects to it.
    static UILocation bestLocation();

signals:
    // A rule starts a connection to `location`, automatically chosen.
    void connectRequested(const UILocation &location);
    void disconnectRequested();
    // The user is to be asked what to do on that network.
    void askRequested(const Hotspot &hotspot);

private:
    Peers m_peers;
};
