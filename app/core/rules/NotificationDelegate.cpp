/*
 * Posts a question about a Wi-Fi network as a desktop notification and turns the user's answer
 * into calls of the action controller. askForHotspot posts the choices and, once the service
 * reports an id, records the network under it in m_delivered. handleAction finds the network again
 * by that id, puts the answered action into a copy of its rule and has the controller store it, if
 * asked to, and apply it. An id leaves m_delivered when it is answered, closed or replaced, and
 * answers to ids not in the map have no effect on the rules.
 */
#include "app/core/rules/NotificationDelegate.h"

#include "app/core/rules/HotspotActionController.h"
#include "app/core/rules/HotspotRules.h"
#include "app/core/support/LocalizedString.h"
#include "app/core/support/StringHelpers.h"
#include "platform/log/Log.h"
#include "platform/notify/DesktopNotifications.h"

static const Log notificationDelegateLog("NotificationDelegate");

NotificationDelegate::NotificationDelegate() = default;

NotificationDelegate::NotificationDelegate(DesktopNotifications &notifications,
                                           HotspotActionController &actions)
    : m_notifications(&notifications), m_actions(&actions) {
    // Both handlers capture `this`, which is why the destructor has to take them back.
    notifications.setActionHandler([this](uint id, const QString &key) { handleAction(id, key); });
    notifications.setClosedHandler([this](uint id) { m_delivered.erase(id); });
}

NotificationDelegate::NotificationDelegate(std::unique_ptr<DesktopNotifications> notifications,
                                           HotspotActionController &actions)
    : NotificationDelegate(*notifications, actions) {
    // Moving the pointer leaves the object where it is, so m_notifications and the handlers set by
    // the other constructor still refer to it.
    m_ownNotifications = std::move(notifications);
}

NotificationDelegate::~NotificationDelegate() {
    *m_alive = false;
    // The default constructor leaves no notifications, and then no handler was set either.
    if (!m_notifications) return;
    m_notifications->setActionHandler({});
    m_notifications->setClosedHandler({});
}

namespace {

// The notification service's number for how a notification was answered: a click on its
// content, or one of its actions.
constexpr int kContentsClicked = 1;
constexpr int kAdditionalActionClicked = 4;

QString summary(const Hotspot &hotspot) {
    return hotspot.security == HotspotSecurity::encrypted
               ? localizedString("HotspotNotificationTitleEncrypted", "New Wi-Fi network")
               : localizedString("HotspotNotificationTitleOpen", "Unprotected Wi-Fi network");
}

// The title of a choice the notification offers; empty for any other key.
QString actionTitle(const QString &key) {
    // A click on the body is offered under the same title as connecting once.
    if (key == QLatin1String(HotspotRules::kContentClicked) ||
        key == QLatin1String(HotspotRules::kConnectOnce)) {
        return localizedString("HotspotNotificationConnectOnce", "Connect once");
    }
    if (key == QLatin1String(HotspotRules::kAlwaysConnect))
        return localizedString("HotspotNotificationAlwaysConnect", "Always connect");
    if (key == QLatin1String(HotspotRules::kIgnore))
        return localizedString("HotspotNotificationIgnore", "Ignore");
    if (key == QLatin1String(HotspotRules::kAlwaysDisconnect))
        return localizedString("HotspotNotificationAlwaysDisconnect", "Always disconnect");
    return {};
}

// What the log says of each answer.
QString answerLogText(const QString &key) {
    if (key == QLatin1String(HotspotRules::kContentClicked))
        return QStringLiteral("hotspot notification: user clicked notification content");
    if (key == QLatin1String(HotspotRules::kAlwaysConnect))
        return QStringLiteral("hotspot notification: always connect button clicked");
    if (key == QLatin1String(HotspotRules::kConnectOnce))
        return QStringLiteral("hotspot notification: connect once button clicked");
    if (key == QLatin1String(HotspotRules::kIgnore))
        return QStringLiteral("hotspot notification: ignore button clicked");
    if (key == QLatin1String(HotspotRules::kAlwaysDisconnect))
        return QStringLiteral("hotspot notification: always disconnect button clicked");
    if (key == QLatin1String(HotspotRules::kCategory))
        return QStringLiteral("connect once clicked");
    return QStringLiteral("hotspot notification: user clicked in notification (unhandled area)");
}

}  // namespace

void NotificationDelegate::askForHotspot(const Hotspot &hotspot) {
    if (!m_notifications) {
        notificationDelegateLog.debug("no notifications: not asking about " +
                                      StringHelpers::forLog(hotspot.ssid));
        return;
    }
    uint replaces = 0;
    // An id of 0 means that nothing is replaced. Networks are matched by name and security, so a
    // question whose rule has changed since still counts as the same one.
    for (const auto &[id, asked] : m_delivered) {
        if (HotspotRules::sameNetwork(asked, hotspot)) replaces = id;
    }
    std::vector<DesktopNotifications::Action> actions;
    // The list fixes the order in which the choices are handed to the service. A key added here
    // also needs its title in actionTitle and its meaning in HotspotRules::answerFor.
    for (const char *key :
         {HotspotRules::kContentClicked, HotspotRules::kAlwaysConnect, HotspotRules::kConnectOnce,
          HotspotRules::kIgnore, HotspotRules::kAlwaysDisconnect}) {
        actions.push_back({QString::fromLatin1(key), actionTitle(QString::fromLatin1(key))});
    }
    const QString body =
        localizedString("HotspotNotificationBody",
                        "You joined \"%1\". Should Quorlin VPN protect you on this network?")
            .arg(hotspot.ssid);
    // The id is known only in the callback, so the network is captured by value and recorded
    // there. With an id of 0 the map stays as it was, including the entry that was to be replaced.
    m_notifications->post(summary(hotspot), body, actions, replaces,
                          [this, alive = std::weak_ptr<bool>(m_alive), hotspot, replaces](uint id) {
                              if (id == 0 || !alive.lock()) return;
                              // The old id goes first because the service may keep the id of a
                              // replaced notification: with 7 replaced by 7, erasing after storing
                              // would lose the new entry.
                              if (replaces != 0) m_delivered.erase(replaces);
                              m_delivered[id] = hotspot;
                          });
}

void NotificationDelegate::handleAction(uint id, const QString &key) {
    const auto delivered = m_delivered.find(id);
    const bool content = key == QLatin1String(HotspotRules::kContentClicked);
    notificationDelegateLog.debug(
        "User clicked the notification: " +
        (delivered == m_delivered.end() ? QString() : summary(delivered->second)) +
        " area: " + QString::number(content ? kContentsClicked : kAdditionalActionClicked));
    // The click is logged even for an unknown id, with an empty title, but goes no further.
    if (delivered == m_delivered.end()) return;
    notificationDelegateLog.debug(answerLogText(key));
    if (!content) {
        // The content click is left out because answerLogText has already described it; a key
        // without a title adds no line.
        const QString title = actionTitle(key);
        if (!title.isEmpty()) notificationDelegateLog.debug(title);
    }
    // A copy, because the entry is erased below while the network is still needed.
    Hotspot hotspot = delivered->second;
    const std::optional<HotspotRules::NotificationAnswer> answer = HotspotRules::answerFor(key);
    // A key without a meaning leaves the entry in the map, so the same notification can still be
    // answered.
    if (!answer) return;
    // The service withdraws a notification once answered; forget it before acting, since
    // acting may ask again.
    m_delivered.erase(delivered);
    m_notifications->close(id);
    if (!m_actions) return;
    // The chosen action is set even when it is not to be saved: performAction then applies it this
    // once and the stored rule stays as it is.
    hotspot.action = answer->action;
    if (answer->save) m_actions->updateHotspot(hotspot);
    m_actions->performAction(hotspot);
}

void NotificationDelegate::removeAllDeliveredNotifications() {
    notificationDelegateLog.trace();
    if (!m_notifications) return;
    for (const auto &[id, hotspot] : m_delivered) m_notifications->close(id);
    // With the map empty, a late answer to one of these ids is ignored by handleAction.
    m_delivered.clear();
}

// The ids come in ascending order, the order of the map's keys.
std::vector<uint> NotificationDelegate::deliveredIds() const {
    std::vector<uint> ids;
    for (const auto &[id, hotspot] : m_delivered) ids.push_back(id);
    return ids;
}
