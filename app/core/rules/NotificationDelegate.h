#pragma once

#include "app/core/settings/Hotspot.h"

#include <QString>
#include <map>
#include <memory>
#include <vector>

class DesktopNotifications;
class HotspotActionController;

// Asks the user what to do on a Wi-Fi network whose rule is "always ask", acts on the answer,
// and withdraws its notifications at quit. Without notifications (the default) nothing is
// asked.
class NotificationDelegate {
public:
    NotificationDelegate();
    // Both outlive this delegate.
    NotificationDelegate(DesktopNotifications &notifications, HotspotActionController &actions);
    // Owns its notifications.
    NotificationDelegate(std::unique_ptr<DesktopNotifications> notifications,
                         HotspotActionController &actions);
    virtual ~NotificationDelegate();
    NotificationDelegate(const NotificationDelegate &) = delete;
    NotificationDelegate &operator=(const NotificationDelegate &) = delete;

    // One notification per network: asking again replaces it.
    void askForHotspot(const Hotspot &hotspot);
    // The answer `key` to the notification `id`; answers to other notifications are left alone.
    void handleAction(uint id, const QString &key);
    virtual void removeAllDeliveredNotifications();

    std::size_t deliveredCount() const { return m_delivered.size(); }
    std::vector<uint> deliveredIds() const;

private:
    std::unique_ptr<DesktopNotifications> m_ownNotifications;
    DesktopNotifications *m_notifications = nullptr;
    HotspotActionController *m_actions = nullptr;
    // The delivered hot-spot notifications by id, with the network each asks about.
    std::map<uint, Hotspot> m_delivered;
    // A post answers after this delegate may be gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
