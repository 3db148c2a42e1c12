#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// The computer's Wi-Fi interfaces as NetworkManager reports them on the system bus: which
// network each is on and when that changes. Without NetworkManager there are no interfaces
// and no changes.
class WifiClient final : public QObject {
    Q_OBJECT
public:
    struct Interface {
        QString name;   // e.g. "wlan0"
        QString ssid;   // empty when not on a network
        QString bssid;  // the access point's hardware address; empty when not associated
        quint32 flags = 0;
        quint32 wpaFlags = 0;
        quint32 rsnFlags = 0;
    };
    // Gets the interface's name when the network it is on changes name.
    using SsidHandler = std::function<void(const QString &interfaceName)>;

    // The bus that carries NetworkManager, usually the system bus.
    explicit WifiClient(QDBusConnection bus);
    ~WifiClient() override;

    bool isMonitoring() const { return m_monitoring; }
    void setSsidHandler(SsidHandler handler) { m_onSsidChange = std::move(handler); }

    // In NetworkManager's order of devices.
    std::vector<Interface> interfaces() const;
    std::optional<Interface> interface(const QString &name) const;

private slots:
    void propertiesChanged(const QDBusMessage &message);

private:
    std::vector<QString> wirelessDevicePaths() const;
    std::optional<Interface> interfaceAt(const QString &devicePath) const;
    QVariant property(const QString &path, const QString &interface, const QString &name) const;

    QDBusConnection m_bus;
    bool m_monitoring = false;
    SsidHandler m_onSsidChange;
    // The last network name seen per device, so roaming between access points of one
    // network is no change.
    std::map<QString, QString> m_lastSsid;
};
