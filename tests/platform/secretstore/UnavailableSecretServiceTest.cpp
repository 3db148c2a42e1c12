// The store without a usable Secret Service. GLib keeps the session-bus connection of the
// process once it has one, so the scenarios run in this order in their own executable: no
// bus at all, a bus that never answers, then a working bus without any Secret Service.
#include <gtest/gtest.h>

#include "platform/secretstore/LibsecretSecretStore.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <functional>

namespace {

using namespace std::chrono_literals;

struct Operation {
    const char *name;
    std::function<SecretStatus(SecretStore &)> run;
};

GenericPasswordItem someItem() {
    GenericPasswordItem item;
    item.service = QStringLiteral("com.quorlin.osx.token");
    item.account = QStringLiteral("token");
    item.password = QByteArray("secret");
    return item;
}

const std::vector<Operation> &operations() {
    static const std::vector<Operation> all{
        {"find",
         [](SecretStore &s) {
             return s.find({"com.quorlin.osx.token", {}}).outcome.status;
         }},
        {"find with password",
         [](SecretStore &s) {
             return s.find({"com.quorlin.osx.token", "token"}, true).outcome.status;
         }},
        {"add", [](SecretStore &s) { return s.add(someItem()).status; }},
        {"update",
         [](SecretStore &s) {
             return s.update({"com.quorlin.osx.token", {}}, {"x", "y", ""}).status;
         }},
        {"remove",
         [](SecretStore &s) {
             return s.remove({"com.quorlin.osx.token", {}}).status;
         }},
        {"password",
         [](SecretStore &s) {
             return s
                 .password(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8())
                 .outcome.status;
         }},
    };
    return all;
}

// Every operation fails with `expected`, each within `bound`.
void expectEveryOperationFails(SecretStore &store, SecretStatus expected,
                               std::chrono::milliseconds bound) {
    for (const Operation &operation : operations()) {
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(static_cast<int>(operation.run(store)), static_cast<int>(expected))
            << operation.name;
        EXPECT_LT(timer.elapsed(), bound.count()) << operation.name;
    }
}

TEST(UnavailableSecretService, NoSessionBusFailsAtOnceAsNotAvailable) {
    QTemporaryDir dir;
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.filePath("no-bus")).toUtf8());
    LibsecretSecretStore store(10s);
    expectEveryOperationFails(store, SecretStatus::notAvailable, 20000ms);
    SecretLookup found = store.find({QStringLiteral("com.quorlin.osx.token"), std::nullopt});
    EXPECT_FALSE(found.item);
    EXPECT_FALSE(found.outcome.reason.isEmpty());
}

TEST(UnavailableSecretService, SilentBusEndsInATimeOutInsteadOfAHang) {
    // A socket that takes connections and never says a word: the bus handshake never ends.
    QTemporaryDir dir;
    const QByteArray path = dir.filePath("silent-bus").toUtf8();
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<size_t>(path.size()), sizeof(address.sun_path));
    memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 16), 0);
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);

    LibsecretSecretStore store(300ms);
    // Ends rather than hangs: the bound only tells the two apart, with room for a machine
    // that is busy (sanitizer builds, parallel tests).
    expectEveryOperationFails(store, SecretStatus::timedOut, 20000ms);
    close(listener);
}

TEST(UnavailableSecretService, BusWithoutSecretServiceIsNotAvailableAndNeitherIsAVanishedBus) {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    QTemporaryDir dir;
    // A session bus that starts nothing on demand, so no keyring can appear on it.
    QFile config(dir.filePath("bus.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(
        QStringLiteral(
            R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>)")
            .arg(dir.path())
            .toUtf8());
    config.close();
    QProcess bus;
    bus.start(daemon, {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"});
    ASSERT_TRUE(bus.waitForStarted());
    ASSERT_TRUE(bus.waitForReadyRead(5000));
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed());

    LibsecretSecretStore store(10s);
    expectEveryOperationFails(store, SecretStatus::notAvailable, 20000ms);

    bus.kill();
    bus.waitForFinished();
    expectEveryOperationFails(store, SecretStatus::notAvailable, 20000ms);
}

}  // namespace
