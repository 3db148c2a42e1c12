// The sleep watcher against logind as python-dbusmock plays it, on a private system bus.
#include "platform/desktop/LogindSleepWatcher.h"
#include "platform/vpn/StrongSwanVpnManager.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");

// A bus of our own as the system bus, with logind's stand-in on it; both go with the suite.
class LogindMock : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The distribution's python, where its python3-dbusmock lives, before any other.
        s_python = QStandardPaths::findExecutable("python3", {"/usr/bin"});
        // Any other python will do if it can import dbusmock, which the next check finds out by
        // running it.
        if (s_python.isEmpty()) s_python = QStandardPaths::findExecutable("python3");
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty() || s_python.isEmpty() ||
            QProcess::execute(s_python, {"-c", "import dbusmock"}) != 0) {
            s_skip = "dbus-daemon or python3-dbusmock is missing (scripts/setup installs them)";
            return;
        }
        s_bus = new QProcess;
        s_bus->start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!s_bus->waitForReadyRead(5000)) return;
        const QByteArray address = s_bus->readLine().trimmed();
        // Read by Qt when the system bus is first used, which is after this.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
        s_mock = new QProcess;
        s_mock->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        s_mock->start(s_python, {"-m", "dbusmock", "--system", "--template", "logind"});
        waitUntil(
            [] { return QDBusConnection::systemBus().interface()->isServiceRegistered(kLogin1); },
            10000);
    }
    static void TearDownTestSuite() {
        for (QProcess *process : {s_mock, s_bus}) {
            if (!process) continue;
            process->terminate();
            process->waitForFinished(3000);
            delete process;
        }
        s_mock = s_bus = nullptr;
    }
    void SetUp() override {
        if (!s_skip.empty()) GTEST_SKIP() << s_skip;
        ASSERT_TRUE(QDBusConnection::systemBus().interface()->isServiceRegistered(kLogin1))
            << "logind's stand-in did not start";
    }

    // Asks the bus itself how many delay locks on sleep are held, independent of what a watcher
    // says about its own state.
    static int inhibitors() {
        const QDBusMessage reply = QDBusConnection::systemBus().call(
            QDBusMessage::createMethodCall(kLogin1, kPath, kLogin1 + ".Manager", "ListInhibitors"));
        const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
        int count = 0;
        list.beginArray();
        while (!list.atEnd()) {
            QString what, who, why, mode;
            uint uid = 0, pid = 0;
            // The fields have to be read in the order in which logind sends them, including those
            // that are not used.
            list.beginStructure();
            list >> what >> who >> why >> mode >> uid >> pid;
            list.endStructure();
            // Counts an entry as 1 only if it is for sleep alone and in delay mode; a blocking
            // lock or one for shutdown adds 0.
            count += what == "sleep" && mode == "delay";
        }
        list.endArray();
        return count;
    }
    static void emitPrepareForSleep(bool sleeping) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kLogin1, kPath, QStringLiteral("org.freedesktop.DBus.Mock"), "EmitSignal");
        call << kLogin1 + ".Manager" << QStringLiteral("PrepareForSleep") << QStringLiteral("b")
             << QVariant::fromValue(QVariantList{QVariant::fromValue(QDBusVariant(sleeping))});
        const QDBusMessage reply = QDBusConnection::systemBus().call(call);
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    }

    static inline QProcess *s_bus = nullptr;
    static inline QProcess *s_mock = nullptr;
    static inline std::string s_skip;
    static inline QString s_python;
};

TEST_F(LogindMock, HoldsTheDelayLockUntilTheWorkBeforeSleepIsDone) {
    std::vector<bool> seen;
    LogindSleepWatcher watcher([&](bool sleeping) { seen.push_back(sleeping); });
    ASSERT_TRUE(watcher.isWatching());
    // The lock is requested over the bus and arrives later, so the test has to wait for it before
    // it sends the signal.
    ASSERT_TRUE(waitUntil([&] { return watcher.holdsDelayLock(); }));
    EXPECT_EQ(inhibitors(), 1);

    emitPrepareForSleep(true);
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    EXPECT_TRUE(seen[0]);
    // This wait is meant to run out: for 300 ms the lock must stay, because nobody has called
    // sleepReady() yet.
    EXPECT_FALSE(waitUntil([&] { return inhibitors() == 0; }, 300));
    watcher.sleepReady();
    ASSERT_TRUE(waitUntil([&] { return inhibitors() == 0; }));

    // After waking the lock is taken again, for the next sleep.
    emitPrepareForSleep(false);
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    EXPECT_FALSE(seen[1]);
    EXPECT_TRUE(waitUntil([&] { return watcher.holdsDelayLock() && inhibitors() == 1; }));
}

TEST_F(LogindMock, ReleasesTheLockAfterTheBoundWhenTheWorkTakesTooLong) {
    LogindSleepWatcher::Options options;
    options.delayMax = 0.3;
    // The callback does nothing and sleepReady() is not called, so only the delayMax bound can
    // release the lock.
    LogindSleepWatcher watcher([](bool) {}, options);
    ASSERT_TRUE(waitUntil([&] { return watcher.holdsDelayLock(); }));
    emitPrepareForSleep(true);
    EXPECT_TRUE(waitUntil([&] { return inhibitors() == 0; }, 3000));
    // Running into the bound must not stop the watcher from taking a new lock after waking.
    emitPrepareForSleep(false);
    EXPECT_TRUE(waitUntil([&] { return watcher.holdsDelayLock() && inhibitors() == 1; }));
}

TEST_F(LogindMock, AListeningWatcherHearsSleepAndWakeButNeverHoldsSleepBack) {
    std::vector<bool> seen;
    LogindSleepWatcher::Options options;
    options.delaySleep = false;
    LogindSleepWatcher watcher([&](bool sleeping) { seen.push_back(sleeping); }, options);
    ASSERT_TRUE(watcher.isWatching());
    // Both signals are sent without a wait in between, as there is no lock to let go of. They
    // still have to arrive in order.
    emitPrepareForSleep(true);
    emitPrepareForSleep(false);
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_FALSE(watcher.holdsDelayLock());
    // The bus is asked too, so a lock that the watcher holds without admitting it would be found.
    EXPECT_EQ(inhibitors(), 0);
}

TEST_F(LogindMock, DestroyedWatcherLetsTheMachineSleep) {
    {
        LogindSleepWatcher watcher([](bool) {});
        ASSERT_TRUE(waitUntil([&] { return watcher.holdsDelayLock(); }));
        EXPECT_EQ(inhibitors(), 1);
    }
    // Destroying the watcher gives up the lock without any sleepReady(). The bus may notice a
    // little later, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return inhibitors() == 0; }));
}

}  // namespace

// The program and the tunnel hear sleep from one watcher: a single delay lock on the bus, which
// the tunnel lets go once its work before sleep is done, and the same signal for the program.
TEST_F(LogindMock, TheTunnelAndTheProgramShareOneWatcher) {
    // Declared before the tunnel, which gets only a pointer to it, so it is destroyed after the
    // tunnel. It has no callback of its own: the program listens through the signal.
    LogindSleepWatcher watcher({});
    StrongSwanVpnManager::Options options;
    // Neither path leads to anything, so the tunnel finds no daemon and no profile and has no work
    // to finish before sleep.
    options.viciSocket = QDir::temp().filePath(QStringLiteral("no-charon-here.vici"));
    options.profilePath = QDir::temp().filePath(QStringLiteral("no-profile-here.json"));
    options.sleepWatcher = &watcher;
    StrongSwanVpnManager tunnel(options);
    std::vector<bool> program;
    QObject::connect(&watcher, &LogindSleepWatcher::sleepingChanged,
                     [&](bool sleeping) { program.push_back(sleeping); });
    EXPECT_EQ(tunnel.sleepWatcher(), &watcher);
    ASSERT_TRUE(waitUntil([&] { return watcher.holdsDelayLock(); }));
    // A second watcher inside the tunnel would hold a lock of its own and make this 2.
    EXPECT_EQ(inhibitors(), 1);

    emitPrepareForSleep(true);
    ASSERT_TRUE(waitUntil([&] { return program.size() == 1; }));
    // Nothing runs in the tunnel, so it lets the machine sleep at once.
    EXPECT_TRUE(waitUntil([&] { return inhibitors() == 0; }, 1000));
    emitPrepareForSleep(false);
    ASSERT_TRUE(waitUntil([&] { return program.size() == 2; }));
    EXPECT_EQ(program, (std::vector<bool>{true, false}));
    // After waking there must again be exactly one lock, not one for each listener.
    EXPECT_TRUE(waitUntil([&] { return inhibitors() == 1; }));
}
