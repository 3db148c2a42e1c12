/*
 * Keeps a table of NetworkManager's Wi-Fi interfaces and the network each one is on, filled by
 * asynchronous D-Bus calls. For each device a chain of reads runs from the device to its wireless
 * properties to its active access point, and ends in store(), which updates the table and tells
 * listeners. Signals for a new device or a changed access point start the chain again for that
 * device. Each chain carries a generation number, and a reply whose number is no longer the
 * device's current one is dropped. The client counts as loaded once the device list is settled and
 * every known device has answered.
 */
#include "platform/wifi/WifiClient.h"

#include "platform/log/Log.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QTimer>
#include <algorithm>

static const Log wifiClientLog("WifiClient");

namespace {

const QString kNetworkManagerService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kNetworkManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString kDevice = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kWireless = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString kAccessPoint = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr uint kDeviceTypeWifi = 2;
// NetworkManager answers from memory; a hung one must not leave questions open for long.
constexpr int kCallTimeoutMs = 2000;
// Counted from the failed call: with the 2000 ms time-out, a hung service is asked again about
// every 7 seconds.
constexpr int kRetryMs = 5000;

// A reply without arguments counts as an error too, so code past this check may take the first
// argument.
bool isError(const QDBusMessage &reply) {
    return reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty();
}

QVariantMap propertiesOf(const QDBusMessage &reply) {
    return qdbus_cast<QVariantMap>(reply.arguments().constFirst());
}

// D-Bus delivers a path as its own type, which is unwrapped here; a missing property ends up as an
// empty string.
QString objectPath(const QVariant &value) {
    if (value.canConvert<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
    return value.toString();
}

}  // namespace

WifiClient::WifiClient(QDBusConnection bus) : m_bus(std::move(bus)) {
    if (!m_bus.isConnected()) {
        wifiClientLog.debug(QStringLiteral("no system bus: Wi-Fi is not watched"));
        // With no bus there is nothing to wait for, so isLoaded() is true with an empty table. The
        // loaded() signal isn't emitted on this path.
        m_listRead = true;
        return;
    }
    // Any object of NetworkManager: devices come and go.
    m_monitoring = m_bus.connect(kNetworkManagerService, QString(), kProperties,
                                 QStringLiteral("PropertiesChanged"), this,
                                 SLOT(propertiesChanged(QDBusMessage)));
    // Not fatal: the devices are still listed and read, but a device that switches access points
    // no longer triggers a new read.
    if (!m_monitoring) {
        wifiClientLog.error(QStringLiteral("Could not register for wifi events: .ssidDidChange"));
    }
    m_bus.connect(kNetworkManagerService, kManagerPath, kNetworkManager,
                  QStringLiteral("DeviceAdded"), this, SLOT(deviceAdded(QDBusObjectPath)));
    m_bus.connect(kNetworkManagerService, kManagerPath, kNetworkManager,
                  QStringLiteral("DeviceRemoved"), this, SLOT(deviceRemoved(QDBusObjectPath)));
    // A restarted NetworkManager numbers its devices afresh.
    m_serviceWatcher = new QDBusServiceWatcher(
        kNetworkManagerService, m_bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
        this);
    connect(m_serviceWatcher, &QDBusServiceWatcher::serviceRegistered, this,
            &WifiClient::loadDevices);
    // Forgetting on unregistration matters for the reload: loadDevices() skips paths it already
    // knows, so entries left from the old service would keep their old contents.
    connect(m_serviceWatcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &WifiClient::forgetDevices);
    // Asked only after the subscriptions above, so a device that appears while the list is on its
    // way is announced by its signal.
    loadDevices();
}

WifiClient::~WifiClient() = default;

// An empty table counts as loaded once the list has been read, since all_of is true for no
// entries.
bool WifiClient::isLoaded() const {
    return m_listRead && std::all_of(m_devices.begin(), m_devices.end(),
                                     [](const auto &entry) { return entry.second.answered; });
}

// The handler runs later from the event loop, with the reply or with an error message, a time-out
// included.
void WifiClient::callAsync(const QDBusMessage &call, ReplyHandler handler) {
    // The watcher belongs to this client: an answer after the client is gone reaches no one.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [handler = std::move(handler)](QDBusPendingCallWatcher *finished) {
                // Deleted later because this runs inside the watcher's own signal, and the next
                // line still reads from it.
                finished->deleteLater();
                handler(finished->reply());
            });
}

void WifiClient::getAll(const QString &path, const QString &interface, ReplyHandler handler) {
    QDBusMessage call = QDBusMessage::createMethodCall(kNetworkManagerService, path, kProperties,
                                                       QStringLiteral("GetAll"));
    call << interface;
    callAsync(call, std::move(handler));
}

void WifiClient::loadDevices() {
    // A newer call or forgetDevices() raises the number, which voids both a reply on its way and a
    // retry that is waiting.
    const quint64 generation = ++m_listGeneration;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        kNetworkManagerService, kManagerPath, kNetworkManager, QStringLiteral("GetDevices"));
    callAsync(call, [this, generation](const QDBusMessage &reply) {
        if (generation != m_listGeneration) return;
        if (isError(reply)) {
            wifiClientLog.debug("no list of devices: " + reply.errorMessage());
            const QDBusError::ErrorType error = QDBusError(reply).type();
            if (error == QDBusError::NoReply || error == QDBusError::Timeout) {
                // A hung NetworkManager: ask again, and whoever waits for the interfaces waits
                // until it answers.
                QTimer::singleShot(kRetryMs, this, [this, generation] {
                    if (generation == m_listGeneration) loadDevices();
                });
                return;
            }
            // Other errors, such as a service that isn't running, end the wait: the list counts as
            // read, with whatever devices are known.
            m_listRead = true;
            announceLoaded();
            return;
        }
        m_listRead = true;
        const auto listed = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().constFirst());
        std::vector<QString> order;
        for (const QDBusObjectPath &device : listed) order.push_back(device.path());
        // Devices announced while the list was on its way stay, after the listed ones.
        for (const QString &path : m_order) {
            // With A and B listed and C and B already known, the order becomes A, B, C.
            if (std::find(order.begin(), order.end(), path) == order.end()) order.push_back(path);
        }
        m_order = std::move(order);
        for (const QString &path : m_order) {
            // A device already in the table has had its chain started by its own signal. The rest
            // are read with announce off, so the networks found at the start are recorded without
            // calling the change handler.
            if (!m_devices.contains(path)) refreshDevice(path, false);
        }
        // Needed for an empty list, where no store() follows to do it.
        announceLoaded();
    });
}

void WifiClient::announceLoaded() {
    // The signal goes out once at most; later reloads don't repeat it.
    if (m_announcedLoaded || !isLoaded()) return;
    m_announcedLoaded = true;
    emit loaded();
}

void WifiClient::forgetDevices() {
    // Voids the list request under way; clearing the table below does the same for the device
    // reads, as isCurrent() no longer finds their paths.
    ++m_listGeneration;
    m_listRead = true;
    m_order.clear();
    m_devices.clear();
    // Without this, a network joined again after a restart would look unchanged and not be
    // announced.
    m_lastSsid.clear();
    emit interfacesChanged();
    announceLoaded();
}

// Numbers come from one counter for all devices, so a path that is removed and used again gets a
// new one. If a refresh raises a device from 3 to 4, a late reply carrying 3 is ignored.
bool WifiClient::isCurrent(const QString &path, quint64 generation) const {
    const auto device = m_devices.find(path);
    return device != m_devices.end() && device->second.generation == generation;
}

// The entry keeps its previous interface and its answered mark until the new chain ends, so
// interfaces() goes on giving the old state and a refresh doesn't undo isLoaded(). `announce`
// travels down the chain and decides in store() whether a new network name reaches the handler.
void WifiClient::refreshDevice(const QString &path, bool announce) {
    if (std::find(m_order.begin(), m_order.end(), path) == m_order.end()) m_order.push_back(path);
    Device &device = m_devices[path];
    device.generation = ++m_nextGeneration;
    const quint64 generation = device.generation;
    getAll(path, kDevice, [this, path, generation, announce](const QDBusMessage &reply) {
        if (!isCurrent(path, generation)) return;
        if (isError(reply)) {
            wifiClientLog.debug("device " + path + " unreadable: " + reply.errorMessage());
            // An unreadable device is still stored as answered, or it would hold back loaded() for
            // good.
            store(path, generation, std::nullopt, announce);
            return;
        }
        const QVariantMap properties = propertiesOf(reply);
        Interface wifi;
        wifi.name = properties.value(QStringLiteral("Interface")).toString();
        // Devices of other kinds stay in the table without an interface, so that they count as
        // answered and aren't read again by a reload.
        if (properties.value(QStringLiteral("DeviceType")).toUInt() != kDeviceTypeWifi ||
            wifi.name.isEmpty()) {
            store(path, generation, std::nullopt, announce);
            return;
        }
        readWireless(path, generation, std::move(wifi), announce);
    });
}

void WifiClient::readWireless(const QString &path, quint64 generation, Interface wifi,
                              bool announce) {
    getAll(path, kWireless, [this, path, generation, wifi, announce](const QDBusMessage &reply) {
        if (!isCurrent(path, generation)) return;
        const QString accessPoint =
            isError(reply)
                ? QString()
                : objectPath(propertiesOf(reply).value(QStringLiteral("ActiveAccessPoint")));
        // NetworkManager gives the path "/" when there is no access point. The interface is then
        // stored with no network, as it is when its wireless properties can't be read.
        if (accessPoint.isEmpty() || accessPoint == QLatin1String("/")) {
            store(path, generation, wifi, announce);
            return;
        }
        readAccessPoint(path, generation, wifi, accessPoint, announce);
    });
}

void WifiClient::readAccessPoint(const QString &path, quint64 generation, Interface wifi,
                                 const QString &accessPoint, bool announce) {
    // The lambda is mutable because it fills in its own copy of the interface.
    getAll(accessPoint, kAccessPoint,
           [this, path, generation, wifi, announce](const QDBusMessage &reply) mutable {
               if (!isCurrent(path, generation)) return;
               // An access point gone before it could be read is no network.
               if (!isError(reply)) {
                   const QVariantMap properties = propertiesOf(reply);
                   // A network name is bytes; shown and compared as UTF-8, as NetworkManager's
                   // own tools do.
                   wifi.ssid =
                       QString::fromUtf8(properties.value(QStringLiteral("Ssid")).toByteArray());
                   wifi.bssid = properties.value(QStringLiteral("HwAddress")).toString();
                   wifi.flags = properties.value(QStringLiteral("Flags")).toUInt();
                   wifi.wpaFlags = properties.value(QStringLiteral("WpaFlags")).toUInt();
                   wifi.rsnFlags = properties.value(QStringLiteral("RsnFlags")).toUInt();
               }
               store(path, generation, wifi, announce);
           });
}

// Every chain ends here. Listeners of interfacesChanged() hear of a difference in the stored
// interface, while the handler hears only of a different network name: moving between two access
// points of one network doesn't call it.
void WifiClient::store(const QString &path, quint64 generation, std::optional<Interface> wifi,
                       bool announce) {
    if (!isCurrent(path, generation)) return;
    Device &device = m_devices[path];
    device.answered = true;
    const bool changed = device.wifi != wifi;
    device.wifi = wifi;
    if (changed) emit interfacesChanged();
    announceLoaded();
    if (!wifi) return;
    // A new interface starts with an empty name here, so one that has no network yet counts as
    // unchanged, and its first network as a change.
    QString &last = m_lastSsid[wifi->name];
    if (last == wifi->ssid) {
        if (announce) wifiClientLog.debug("same network on " + wifi->name + ": no change");
        return;
    }
    // Recorded even when not announced, so that a later signal for the same network stays quiet.
    last = wifi->ssid;
    if (announce && m_onSsidChange) m_onSsidChange(wifi->name);
}

std::vector<WifiClient::Interface> WifiClient::interfaces() const {
    std::vector<Interface> found;
    for (const QString &path : m_order) {
        const auto device = m_devices.find(path);
        if (device != m_devices.end() && device->second.wifi) found.push_back(*device->second.wifi);
    }
    return found;
}

std::optional<WifiClient::Interface> WifiClient::interface(const QString &name) const {
    for (Interface &wifi : interfaces()) {
        // interfaces() returns copies, so moving out of one leaves the table untouched.
        if (wifi.name == name) return std::move(wifi);
    }
    return std::nullopt;
}

void WifiClient::propertiesChanged(const QDBusMessage &message) {
    const QList<QVariant> arguments = message.arguments();
    // The signal's first argument names the interface whose properties changed and the second maps
    // them to their new values. Changes on other interfaces of the same object are skipped.
    if (arguments.size() < 2 || arguments.at(0).toString() != kWireless) return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(arguments.at(1));
    // Other wireless properties change too, and reading the device again for each would be wasted
    // calls.
    if (!changed.contains(QStringLiteral("ActiveAccessPoint"))) return;
    refreshDevice(message.path(), true);
}

void WifiClient::deviceAdded(const QDBusObjectPath &device) {
    refreshDevice(device.path(), true);
}

void WifiClient::deviceRemoved(const QDBusObjectPath &device) {
    const auto found = m_devices.find(device.path());
    if (found == m_devices.end()) return;
    const bool wasWifi = found->second.wifi.has_value();
    // Done before the erase, which invalidates `found`. An adapter that is plugged in again then
    // has its network announced as new.
    if (wasWifi) m_lastSsid.erase(found->second.wifi->name);
    m_devices.erase(found);
    std::erase(m_order, device.path());
    if (wasWifi) emit interfacesChanged();
    // The removed device may have been the last one without an answer.
    announceLoaded();
}
