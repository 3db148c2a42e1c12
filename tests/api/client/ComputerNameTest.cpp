// The computer's pretty name, read from a hostnamed on a private system bus.
#include <gtest/gtest.h>

#include "api/client/ComputerName.h"
#include "support/TestHome.h"

#include <QDBusConnection>
#include <QHostInfo>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>

namespace {

// hostnamed's one property that the client reads.
class Hostnamed final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.hostname1")
    Q_PROPERTY(QString PrettyHostname READ prettyHostname)

public:
    QString prettyHostname() const { return QStringLiteral("Alex’s Laptop"); }
};

}  // namespace

TEST(ComputerName, IsThePrettyHostNameOnceTheBusHasAnsweredAndTheHostNameBefore) {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    QProcess bus;
    bus.start(daemon, {"--session", "--nofork", "--print-address"});
    ASSERT_TRUE(bus.waitForReadyRead(5000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    // Before the first use of the system bus in this process.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());

    QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("hostnamed"));
    ASSERT_TRUE(service.isConnected());
    Hostnamed hostnamed;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/hostname1"), &hostnamed,
                                       QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.hostname1")));

    EXPECT_EQ(ComputerName::current(), QHostInfo::localHostName());
    ComputerName::prefetch();
    // The read does not wait for the answer.
    EXPECT_FALSE(ComputerName::isSettled());
    ASSERT_TRUE(waitUntil([] { return ComputerName::isSettled(); }, 10000));
    EXPECT_EQ(ComputerName::current(), QStringLiteral("Alex’s Laptop"));

    QDBusConnection::disconnectFromBus(QStringLiteral("hostnamed"));
    bus.kill();
    bus.waitForFinished();
}

#include "ComputerNameTest.moc"
