/*
 * Asks the user through a desktop notification how to treat a joined Wi-Fi network, then carries
 * out the answer. The map from notification id to hotspot links the two halves: posting fills it,
 * and a clicked button is looked up in it to find the network meant. An entry leaves when its
 * notification is answered, closed, replaced or cleared, and clicks on ids not in the map are
 * ignored.
 */
#include "app/core/hotspot/NotificationDelegate.h"

#include "app/core/hotspot/HotspotActionController.h"
#include "app/core/hotspot/HotspotRules.h"
#include "app/core/support/LocalizedString.h"
#include "app/core/support/StringHelpers.h"
#include "platform/log/Log.h"
#include "platform/notify/DesktopNotifications.h"

static const Log logger("NotificationDelegate");

NotificationDelegate::NotificationDelegate() = default;

// Both handlers capture a bare `this`, which is why the destructor has to take them back. The
// notifications and the action controller are not owned here and must outlive this object.
NotificationDelegate::NotificationDelegate(DesktopNotifications &notifications,
                                           HotspotActionController &actions)
    : m_notifications(&notifications), m_actions(&actions) {
    notifications.setActionHandler([this](uint id, const QString &key) { handleAction(id, key); });
    notifications.setClosedHandler([this](uint id) { m_delivered.erase(id); });
}

// The delegated constructor uses the object before ownership moves into the member. Moving a
// unique_ptr leaves the object at its address, so the pointer stored earlier stays valid. The
// argument must not be null.
NotificationDelegate::NotificationDelegate(std::unique_ptr<DesktopNotifications> notifications,
                                           HotspotActionController &actions)
    : NotificationDelegate(*notifications, actions) {
    m_ownNotifications = std::move(notifications);
}

NotificationDelegate::~NotificationDelegate() {
    *m_alive = false;
    if (!m_notifications) return;
    m_notifications->setActionHandler({});
    m_notifications->setClosedHandler({});
}

void NotificationDelegate::askForHotspot(const Hotspot &hotspot) {
    if (!m_notifications) {
        logger.debug("no notifications: not asking about " + StringHelpers::forLog(hotspot.ssid));
        return;
    }
    // Zero means there is nothing to replace. A network already asked about passes its old id, so
    // the user does not collect several questions about one network.
    uint replaces = 0;
    for (const auto &[id, asked] : m_delivered) {
        if (HotspotRules::sameNetwork(asked, hotspot)) replaces = id;
    }
    // The keys come back through handleAction, so each needs an answer in HotspotRules::answerFor;
    // a key without one is only logged and its entry stays.
    const std::vector<DesktopNotifications::Action> actions{
        {QString::fromLatin1(HotspotRules::kContentClicked),
         localizedString("HotspotNotificationConnectOnce", "Connect once")},
        {QString::fromLatin1(HotspotRules::kAlwaysConnect),
         localizedString("HotspotNotificationAlwaysConnect", "Always connect")},
        {QString::fromLatin1(HotspotRules::kConnectOnce),
         localizedString("HotspotNotificationConnectOnce", "Connect once")},
        {QString::fromLatin1(HotspotRules::kIgnore),
         localizedString("HotspotNotificationIgnore", "Ignore")},
        {QString::fromLatin1(HotspotRules::kAlwaysDisconnect),
         localizedString("HotspotNotificationAlwaysDisconnect", "Always disconnect")},
    };
    const QString summary =
        hotspot.security == HotspotSecurity::encrypted
            ? localizedString("HotspotNotificationTitleEncrypted", "New Wi-Fi network")
            : localizedString("HotspotNotificationTitleOpen", "Unprotected Wi-Fi network");
    const QString body =
        localizedString("HotspotNotificationBody",
                        "You joined \"%1\". Should Quorlin VPN protect you on this network?")
            .arg(hotspot.ssid);
    m_notifications->post(summary, body, actions, replaces,
                          [this, alive = std::weak_ptr<bool>(m_alive), hotspot, replaces](uint id) {
                              // An id of 0 is not recorded. The weak pointer fails to lock once
                              // this object is gone, so a late answer touches no member.
                              if (id == 0 || !alive.lock()) return;
                              // Erasing comes first because the new id may equal the old one: with
                              // 7 replaced by 7, the reverse order would delete the fresh entry.
                              if (replaces != 0) m_delivered.erase(replaces);
                              m_delivered[id] = hotspot;
                          });
}

void NotificationDelegate::handleAction(uint id, const QString &key) {
    logger.debug("User clicked the notification: " + QString::number(id) + " area: " + key);
    const auto delivered = m_delivered.find(id);
    if (delivered == m_delivered.end()) return;
    // A copy, since the map entry is erased below while the hotspot is still needed.
    Hotspot hotspot = delivered->second;
    const std::optional<HotspotRules::NotificationAnswer> answer = HotspotRules::answerFor(key);
    if (!answer) {
        logger.debug(
            QStringLiteral("hotspot notification: user clicked in notification (unhandled area)"));
        return;
    }
    logger.debug("hotspot notification: answered " + key);
    // The service withdraws a notification once answered; forget it before acting, since
    // acting may ask again.
    m_delivered.erase(delivered);
    m_notifications->close(id);
    if (!m_actions) return;
    // The chosen action is set before both calls, so the saved rule and the performed one agree.
    // An answer that is not to be saved skips only the update.
    hotspot.action = answer->action;
    if (answer->save) m_actions->updateHotspot(hotspot);
    m_actions->performAction(hotspot);
}

void NotificationDelegate::removeAllDeliveredNotifications() {
    logger.trace();
    if (!m_notifications) return;
    for (const auto &[id, hotspot] : m_delivered) m_notifications->close(id);
    m_delivered.clear();
}

std::vector<uint> NotificationDelegate::deliveredIds() const {
    std::vector<uint> ids;
    for (const auto &[id, hotspot] : m_delivered) ids.push_back(id);
    return ids;
}
