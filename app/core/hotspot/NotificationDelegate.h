#pragma once

// Answers the buttons of the program's desktop notifications and clears them at quit. The
// Wi-Fi notifications come later; until then there is nothing to clear.
class NotificationDelegate {
public:
    virtual ~NotificationDelegate();
    virtual void removeAllDeliveredNotifications();
};
