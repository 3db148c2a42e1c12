/*
 * Wires the rules for Wi-Fi networks to the application: it builds the Wi-Fi status helper and the
 * notification delegate, puts both in the seams, and gives the action controller its peers. The
 * controller's requests then come back as signals: connecting and disconnecting go to the
 * application's delegate, asking goes to the notification delegate.
 */
#include "app/delegate/HotspotProtection.h"

#include "app/controller/AppDelegate.h"
#include "app/controller/AppSeams.h"
#include "app/core/rules/HotspotActionController.h"
#include "app/core/rules/HotspotStatusHelper.h"
#include "app/core/rules/NotificationDelegate.h"
#include "app/core/settings/Settings.h"
#include "app/tracking/UsageAnalytics.h"
#include "platform/notify/DesktopNotifications.h"
#include "platform/wifi/WifiClient.h"

namespace HotspotProtection {

void install(AppDelegate &app, Settings &settings, QDBusConnection system, QDBusConnection session,
             Scheduler *scheduler) {
    AppSeams &seams = app.seams();
    HotspotActionController &actions = seams.hotspotActions();
    seams.setWlanStatus(std::make_unique<HotspotStatusHelper>(
        std::make_unique<WifiClient>(std::move(system)), settings, actions, scheduler));
    seams.setNotificationDelegate(std::make_unique<NotificationDelegate>(
        std::make_unique<DesktopNotifications>(std::move(session)), actions));

    HotspotActionController::Peers peers;
    peers.settings = &settings;
    // The helper is looked up through the seams at each call, not captured, so the seams must
    // outlive the controller's use of this peer.
    peers.isConnected = [&seams](const Hotspot &hotspot) {
        return seams.wlanStatus().isConnected(hotspot);
    };
    // Any status other than connected answers false.
    peers.vpnConnected = [&app] { return app.vpnStatus() == VpnConnectionStatus::connected; };
    actions.setPeers(std::move(peers));
    // The delegate is the context object of all three connections, so they end with it and its
    // captured reference is not used afterwards.
    QObject::connect(&actions, &HotspotActionController::connectRequested, &app,
                     [&app, &seams](const UILocation &location) {
                         // The best location is the automatic choice, not a server the user
                         // picked.
                         seams.analytics().sendConnectionAttempt(
                             ConnectionType::automatic, ConnectionSource::hotspotProtection);
                         app.performConnect(location, ConnectionInitiator::smartRule);
                     });
    QObject::connect(&actions, &HotspotActionController::disconnectRequested, &app,
                     [&app] { app.performDisconnect(); });
    QObject::connect(
        &actions, &HotspotActionController::askRequested, &app,
        [&seams](const Hotspot &hotspot) { seams.notificationDelegate().askForHotspot(hotspot); });
}

}  // namespace HotspotProtection
