#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QDBusObjectPath;
class QDBusServiceWatcher;

// The computer's Wi-Fi interfaces as NetworkManager reports them on the system bus: which
// network each is on and when that changes. Every question to NetworkManager is asked without
// waiting; the answers are kept, so the interfaces are read from memory and never hold up the
// main thread. Without NetworkManager there are no interfaces and no changes.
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

        bool operator==(const Interface &) const = default;
    };
    // Gets the interface's name when the network it is on changes name.
    using SsidHandler = std::function<void(const QString &interfaceName)>;

    // The bus that carries NetworkManager, usually the system bus.
    explicit WifiClient(QDBusConnection bus);
    ~WifiClient() override;
    WifiClient(const WifiClient &) = delete;
    WifiClient &operator=(const WifiClient &) = delete;

    bool isMonitoring() const { return m_monitoring; }
    void setSsidHandler(SsidHandler handler) { m_onSsidChange = std::move(handler); }

    // What NetworkManager last reported, in its order of devices.
    std::vector<Interface> interfaces() const;
    std::optional<Interface> interface(const QString &name) const;
    // Whether NetworkManager's first list of devices has been read, each device with it (or
    // NetworkManager is not running). A NetworkManager that does not answer is asked again.
    bool isLoaded() const;

signals:
    // The kept interfaces changed: a device came, went or moved to another access point.
    void interfacesChanged();
    // The first list of devices has been read, each device with it.
    void loaded();

private slots:
    void propertiesChanged(const QDBusMessage &message);
    void deviceAdded(const QDBusObjectPath &device);
    void deviceRemoved(const QDBusObjectPath &device);

private:
    struct Device {
        // Raised by every refresh; an answer for an older one is stale and dropped.
        quint64 generation = 0;
        std::optional<Interface> wifi;  // none until read, and for devices that are not Wi-Fi
        bool answered = false;
    };
    using ReplyHandler = std::function<void(const QDBusMessage &reply)>;

    void loadDevices();
    void forgetDevices();
    void refreshDevice(const QString &path, bool announce);
    void readWireless(const QString &path, quint64 generation, Interface wifi, bool announce);
    void readAccessPoint(const QString &path, quint64 generation, Interface wifi,
                         const QString &accessPoint, bool announce);
    void store(const QString &path, quint64 generation, std::optional<Interface> wifi,
               bool announce);
    bool isCurrent(const QString &path, quint64 generation) const;
    void announceLoaded();
    void getAll(const QString &path, const QString &interface, ReplyHandler handler);
    void callAsync(const QDBusMessage &call, ReplyHandler handler);

    QDBusConnection m_bus;
    bool m_monitoring = false;
    bool m_listRead = false;
    bool m_announcedLoaded = false;
    quint64 m_listGeneration = 0;
    SsidHandler m_onSsidChange;
    QDBusServiceWatcher *m_serviceWatcher = nullptr;
    quint64 m_nextGeneration = 0;
    // Device paths in NetworkManager's order.
    std::vector<QString> m_order;
    std::map<QString, Device> m_devices;
    // The last network name seen per interface, so roaming between access points of one
    // network is no change.
    std::map<QString, QString> m_lastSsid;
};
