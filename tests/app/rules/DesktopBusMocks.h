/*
 * Launches a private dbus-daemon once and two python-dbusmock processes per test, then steers
 * those processes through their control interface. startBus() has to come first, because it fills
 * the shared address and opens the named connection that bus() looks up. startMocks() hands that
 * address to both child processes and waits for their names. The helpers that add devices, read
 * recorded calls or send a click go through mock(), which blocks for the reply. stopMocks() ends a
 * test and stopBus() ends the suite.
 */
#pragma once

// NetworkManager and the notification service as python-dbusmock plays them, both on one
// private bus that stands for the system and the session bus.
#include "app/core/rules/HotspotActionController.h"
#include "app/core/rules/NotificationDelegate.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <string>
#include <vector>

class DesktopBusMocks {
public:
    static inline const QString kNetworkManager = QStringLiteral("org.freedesktop.NetworkManager");
    static inline const QString kNmPath = QStringLiteral("/org/freedesktop/NetworkManager");
    static inline const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kNotificationsPath =
        QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");
    static inline const QString kWireless =
        QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
    static constexpr uint kActivated = 100;
    // Access point security as the template takes it: none, WPA2 personal, WPA3 (SAE).
    static constexpr uint kOpen = 0;
    static constexpr uint kWpa2 = 0x188;
    static constexpr uint kWpa3 = 0x400;

    // Starts the private bus once per suite; the reason to skip when the tools are missing.
    static std::string startBus() {
        // The tests run left to right, so the import is tried only once both programs are found.
        // QProcess::execute gives a nonzero value for a failed import as well as for a crash or a
        // failed start.
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty() || python().isEmpty() ||
            QProcess::execute(python(), {"-c", "import dbusmock"}) != 0) {
            return "dbus-daemon or python3-dbusmock is missing (scripts/setup installs them)";
        }
        s_daemon = new QProcess;
        // With --nofork the child process is the daemon itself, so terminate() in stopBus()
        // reaches it. The address goes to standard output, and its arrival doubles as the sign
        // that the daemon is up.
        s_daemon->start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        // A timeout leaves s_daemon set, so stopBus() can still end and delete the process.
        if (!s_daemon->waitForReadyRead(5000)) return "dbus-daemon did not start";
        s_address = QString::fromUtf8(s_daemon->readLine().trimmed());
        // Qt keeps the connection under this name. A failed connect isn't reported here; it shows
        // as bus().isConnected() being false.
        QDBusConnection::connectToBus(s_address, "hotspot-test");
        return {};
    }
    static void stopBus() {
        QDBusConnection::disconnectFromBus("hotspot-test");
        if (!s_daemon) return;
        s_daemon->terminate();
        s_daemon->waitForFinished(3000);
        delete s_daemon;
        // A second stopBus() then returns early instead of touching the deleted process.
        s_daemon = nullptr;
    }
    static QDBusConnection bus() { return QDBusConnection("hotspot-test"); }

    // Fresh stand-ins: their devices and notifications don't carry over from an earlier test.
    bool startMocks() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Both variables hold the same address, so the --system and the --session mock below meet
        // on one bus.
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", s_address);
        environment.insert("DBUS_SESSION_BUS_ADDRESS", s_address);
        auto startMock = [&](QProcess &mock, QStringList arguments) {
            mock.setProcessEnvironment(environment);
            mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            mock.start(python(), QStringList{"-m", "dbusmock"} + arguments);
        };
        startMock(networkManager, {"--system", "--template", "networkmanager"});
        startMock(notifications, {"--session", "--template", "notification_daemon"});
        // start() returns before the mocks own their names, and a call made earlier would fail.
        // False means that at least one name was missing when the time ran out.
        return waitUntil(
            [&] {
                return bus().interface()->isServiceRegistered(kNetworkManager) &&
                       bus().interface()->isServiceRegistered(kNotifications);
            },
            10000);
    }
    void stopMocks() {
        for (QProcess *mock : {&networkManager, &notifications}) {
            mock->terminate();
            mock->waitForFinished(3000);
        }
        // The next startMocks() takes a registered name as proof that its own process is ready. A
        // name left over from this test would end that wait too early.
        waitUntil([&] {
            return !bus().interface()->isServiceRegistered(kNetworkManager) &&
                   !bus().interface()->isServiceRegistered(kNotifications);
        });
    }

    // Calls the mock's control interface, not the interface it imitates. An error reply fails the
    // test but is still returned; callers that read its first argument as a path may then pass on
    // a useless string.
    static QDBusMessage mock(const QString &service, const QString &path, const QString &method,
                             const QVariantList &arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, kMock, method);
        call.setArguments(arguments);
        const QDBusMessage reply = bus().call(call);
        EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage)
            << method.toStdString() << ": " << reply.errorMessage().toStdString();
        return reply;
    }

    // A Wi-Fi device, not yet on any network.
    static QString addWifiDevice(const QString &name) {
        const QString path =
            mock(kNetworkManager, kNmPath, "AddWiFiDevice", {name, name, kActivated})
                .arguments()
                .value(0)
                .toString();
        // associate() later sets this property, so it has to exist first. The QDBusVariant around
        // a QDBusObjectPath keeps the D-Bus type an object path; a bare "/" would travel as a
        // string.
        mock(kNetworkManager, path, "AddProperty",
             {kWireless, QStringLiteral("ActiveAccessPoint"),
              QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusObjectPath("/"))))});
        return path;
    }
    static QString addAccessPoint(const QString &device, const QString &name, const QString &ssid,
                                  const QString &bssid, uint security) {
        // The C++ types decide the D-Bus signature: the u literals go out as uint32 and the uchar
        // as a byte, where a plain 80 would be an int32.
        return mock(kNetworkManager, kNmPath, "AddAccessPoint",
                    {device, name, ssid, bssid, 2u, 2437u, 54000u, QVariant::fromValue(uchar(80)),
                     security})
            .arguments()
            .value(0)
            .toString();
    }
    static void addEthernetDevice(const QString &name) {
        mock(kNetworkManager, kNmPath, "AddEthernetDevice", {name, name, kActivated});
    }
    // The device moves to that access point; "/" leaves Wi-Fi.
    static void associate(const QString &device, const QString &accessPoint) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kNetworkManager, device, "org.freedesktop.DBus.Properties", "Set");
        call << kWireless << QStringLiteral("ActiveAccessPoint")
             << QVariant::fromValue(
                    QDBusVariant(QVariant::fromValue(QDBusObjectPath(accessPoint))));
        const QDBusMessage reply = bus().call(call);
        // ASSERT leaves just this function, so after a failed Set the calling test carries on with
        // its next line.
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    }

    // The calls of a method on the notification service, each with its arguments.
    static std::vector<QVariantList> notificationCalls(const QString &method) {
        const QDBusMessage reply =
            mock(kNotifications, kNotificationsPath, "GetMethodCalls", {method});
        std::vector<QVariantList> calls;
        // The reply is an array of structures, which Qt hands over undecoded. Each structure must
        // be read in its wire order, so the time is taken out first and then dropped.
        const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            quint64 time = 0;
            QVariantList arguments;
            list.beginStructure();
            list >> time >> arguments;
            list.endStructure();
            calls.push_back(arguments);
        }
        list.endArray();
        return calls;
    }
    static void clearNotificationCalls() {
        mock(kNotifications, kNotificationsPath, "ClearCalls", {});
    }
    // The user picks the action `key` of the notification `id`.
    static void answer(uint id, const QString &key) {
        // "us" gives the types of the two signal arguments: an unsigned id, then a string key.
        mock(kNotifications, kNotificationsPath, "EmitSignal",
             {kNotifications, QStringLiteral("ActionInvoked"), QStringLiteral("us"),
              QVariant::fromValue(QVariantList{QVariant::fromValue(QDBusVariant(id)),
                                               QVariant::fromValue(QDBusVariant(key))})});
    }
    // The rule asks about `hotspot` and the user picks `key` on the one question it shows;
    // false when no question came.
    static bool askAndAnswer(HotspotActionController &actions, NotificationDelegate &questions,
                             const Hotspot &hotspot, const QString &key) {
        // No question may be showing beforehand: one left over would satisfy the wait at once, and
        // its id might be answered instead. The click is still on its way when this returns, so
        // callers let events run before they look at the outcome.
        actions.performAction(hotspot);
        if (!waitUntil([&] { return questions.deliveredCount() == 1; })) return false;
        answer(questions.deliveredIds().front(), key);
        return true;
    }
    // A new Wi-Fi device "wlan0" that sees the open network "Cafe": the device and the
    // access point.
    static std::pair<QString, QString> addCafe() {
        const QString device = addWifiDevice("wlan0");
        return {device, addAccessPoint(device, "cafe", "Cafe", "00:00:00:00:00:01", kOpen)};
    }

    // Members of the fixture object, so each test gets its own pair of processes while the bus
    // below is static and shared.
    QProcess networkManager;
    QProcess notifications;

private:
    static QString python() {
        // The distribution's python, where its python3-dbusmock lives, before any other.
        QString found = QStandardPaths::findExecutable("python3", {"/usr/bin"});
        // Falls back to the search path; an empty result makes startBus() report the tools as
        // missing.
        return found.isEmpty() ? QStandardPaths::findExecutable("python3") : found;
    }

    static inline QProcess *s_daemon = nullptr;
    static inline QString s_address;
};
