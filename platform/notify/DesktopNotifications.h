#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

// Desktop notifications with choices, through the org.freedesktop.Notifications service.
// Without the service a posted notification is reported as refused and nothing else happens.
class DesktopNotifications final : public QObject {
    Q_OBJECT
public:
    struct Action {
        QString key;
        QString label;
    };
    // `key` is the chosen action's key, "default" for a click on the notification itself.
    using ActionHandler = std::function<void(uint id, const QString &key)>;
    using ClosedHandler = std::function<void(uint id)>;

    // The bus that carries the service, usually the session bus.
    explicit DesktopNotifications(QDBusConnection bus);
    ~DesktopNotifications() override;

    void setActionHandler(ActionHandler handler) { m_onAction = std::move(handler); }
    void setClosedHandler(ClosedHandler handler) { m_onClosed = std::move(handler); }

    // Shows a notification, replacing the one with the id `replaces` when not 0. `posted`
    // gets the new id, or 0 when the service refused or is absent.
    void post(const QString &summary, const QString &body, const std::vector<Action> &actions,
              uint replaces, std::function<void(uint id)> posted);
    void close(uint id);

private slots:
    void actionInvoked(uint id, const QString &key);
    void notificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    ActionHandler m_onAction;
    ClosedHandler m_onClosed;
};
