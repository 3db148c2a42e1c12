/*
 * Turns calls into D-Bus messages to the desktop's notification service and hands its signals back
 * through two handlers. The constructor subscribes to the signals; posting then sends a call
 * without blocking, and the id in the reply goes to the caller, who needs it to replace or close
 * the notification and to recognise later signals about it. Without a bus connection no message is
 * sent and no signal arrives.
 */
#include "platform/notify/DesktopNotifications.h"

#include "platform/log/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

static const Log desktopNotificationsLog("DesktopNotifications");

namespace {

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kNotificationsInterface = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus) : m_bus(std::move(bus)) {
    if (!m_bus.isConnected()) {
        desktopNotificationsLog.debug(
            QStringLiteral("no session bus: notifications are not shown"));
        return;
    }
    // The slot is found by its text signature at run time, so a changed name or parameter type
    // here or in the header still compiles but ends delivery.
    m_bus.connect(kNotificationsService, kNotificationsPath, kNotificationsInterface,
                  QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    m_bus.connect(kNotificationsService, kNotificationsPath, kNotificationsInterface,
                  QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint, uint)));
}

DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::post(const QString &summary, const QString &body,
                                const std::vector<Action> &actions, uint replaces,
                                std::function<void(uint id)> posted) {
    if (!m_bus.isConnected()) {
        // Runs before post returns, whereas a reply comes later from the event loop; callers must
        // cope with both orders.
        if (posted) posted(0);
        return;
    }
    QStringList flat;
    // Notify takes one flat list of alternating keys and labels: {yes, Allow} and {no, Block}
    // become yes, Allow, no, Block.
    for (const Action &action : actions) flat << action.key << action.label;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath,
                                       kNotificationsInterface, QStringLiteral("Notify"));
    // Order and D-Bus types must match Notify's signature, so `replaces` has to stay unsigned; -1
    // leaves the expiry time to the service.
    call << QStringLiteral("Quorlin VPN") << replaces << QString() << summary << body << flat
         << QVariantMap{{QStringLiteral("category"), QStringLiteral("network")}} << -1;
    // As a child of this object the watcher dies with it, and `posted` is then not called.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [posted = std::move(posted)](QDBusPendingCallWatcher *finished) {
                // Deferred because the watcher is still emitting its signal.
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    desktopNotificationsLog.warning("notification not shown: " +
                                                    reply.error().message());
                    if (posted) posted(0);
                    return;
                }
                if (posted) posted(reply.value());
            });
}

void DesktopNotifications::close(uint id) {
    // Zero is what post reports for a notification that was not shown, so there is nothing to
    // close.
    if (!m_bus.isConnected() || id == 0) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath,
                                                       kNotificationsInterface,
                                                       QStringLiteral("CloseNotification"));
    call << id;
    // Asynchronous so that quitting never waits on the service.
    m_bus.asyncCall(call);
}

// Ids are passed on unfiltered; the handler has to compare them with those it got from post.
void DesktopNotifications::actionInvoked(uint id, const QString &key) {
    if (m_onAction) m_onAction(id, key);
}

void DesktopNotifications::notificationClosed(uint id, uint) {
    if (m_onClosed) m_onClosed(id);
}
