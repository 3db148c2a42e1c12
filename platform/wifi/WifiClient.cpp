#include "platform/wifi/WifiClient.h"

#include "platform/log/Log.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

static const Log logger("WifiClient");

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString kDevice = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kWireless = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString kAccessPoint = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr uint kDeviceTypeWifi = 2;
// NetworkManager answers from memory; a hung one must not hang the program for long.
constexpr int kCallTimeoutMs = 1000;

}  // namespace

WifiClient::WifiClient(QDBusConnection bus) : m_bus(std::move(bus)) {
    if (!m_bus.isConnected()) {
        logger.debug(QStringLiteral("no system bus: Wi-Fi is not watched"));
        return;
    }
    // Any object of NetworkManager: devices come and go.
    m_monitoring =
        m_bus.connect(kService, QString(), kProperties, QStringLiteral("PropertiesChanged"), this,
                      SLOT(propertiesChanged(QDBusMessage)));
    if (!m_monitoring) {
        logger.error(QStringLiteral("Could not register for wifi events: .ssidDidChange"));
        return;
    }
    for (const Interface &wifi : interfaces()) m_lastSsid[wifi.name] = wifi.ssid;
}

WifiClient::~WifiClient() = default;

QVariant WifiClient::property(const QString &path, const QString &interface,
                              const QString &name) const {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

std::vector<QString> WifiClient::wirelessDevicePaths() const {
    std::vector<QString> paths;
    if (!m_bus.isConnected()) return paths;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManager,
                                                       QStringLiteral("GetDevices"));
    const QDBusReply<QList<QDBusObjectPath>> reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid()) return paths;
    for (const QDBusObjectPath &device : reply.value()) {
        if (property(device.path(), kDevice, QStringLiteral("DeviceType")).toUInt() ==
            kDeviceTypeWifi) {
            paths.push_back(device.path());
        }
    }
    return paths;
}

std::optional<WifiClient::Interface> WifiClient::interfaceAt(const QString &devicePath) const {
    Interface wifi;
    wifi.name = property(devicePath, kDevice, QStringLiteral("Interface")).toString();
    if (wifi.name.isEmpty()) return std::nullopt;
    const QString accessPoint = property(devicePath, kWireless, QStringLiteral("ActiveAccessPoint"))
                                    .value<QDBusObjectPath>()
                                    .path();
    if (accessPoint.isEmpty() || accessPoint == QLatin1String("/")) return wifi;
    // A network name is bytes; shown and compared as UTF-8, as NetworkManager's own tools do.
    wifi.ssid = QString::fromUtf8(
        property(accessPoint, kAccessPoint, QStringLiteral("Ssid")).toByteArray());
    wifi.bssid = property(accessPoint, kAccessPoint, QStringLiteral("HwAddress")).toString();
    wifi.flags = property(accessPoint, kAccessPoint, QStringLiteral("Flags")).toUInt();
    wifi.wpaFlags = property(accessPoint, kAccessPoint, QStringLiteral("WpaFlags")).toUInt();
    wifi.rsnFlags = property(accessPoint, kAccessPoint, QStringLiteral("RsnFlags")).toUInt();
    return wifi;
}

std::vector<WifiClient::Interface> WifiClient::interfaces() const {
    std::vector<Interface> found;
    for (const QString &path : wirelessDevicePaths()) {
        if (auto wifi = interfaceAt(path)) found.push_back(std::move(*wifi));
    }
    return found;
}

std::optional<WifiClient::Interface> WifiClient::interface(const QString &name) const {
    for (Interface &wifi : interfaces()) {
        if (wifi.name == name) return std::move(wifi);
    }
    return std::nullopt;
}

void WifiClient::propertiesChanged(const QDBusMessage &message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).toString() != kWireless) return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(arguments.at(1));
    if (!changed.contains(QStringLiteral("ActiveAccessPoint"))) return;
    const std::optional<Interface> wifi = interfaceAt(message.path());
    if (!wifi) return;
    QString &last = m_lastSsid[wifi->name];
    if (last == wifi->ssid) {
        logger.debug("same network on " + wifi->name + ": no change");
        return;
    }
    last = wifi->ssid;
    if (m_onSsidChange) m_onSsidChange(wifi->name);
}
