#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/desktop/SingleInstanceInProcess.h"
#include "platform/desktop/SingleInstanceLocalSocket.h"

namespace {

const char *const childSocketVariable = "QUORLIN_SINGLE_INSTANCE_CHILD";

// In the child: one claim against the parent's socket; the exit code says who won.
const bool childRan = [] {
    const QByteArray path = qgetenv(childSocketVariable);
    if (path.isEmpty()) return false;
    static int argc = 1;
    static char name[] = "single-instance-child";
    static char *argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    SingleInstanceLocalSocket instance(QString::fromLocal8Bit(path));
    std::exit(instance.claim() ? 10 : 20);
}();

bool waitFor(const std::function<bool()> &done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

TEST(SingleInstance, SecondLaunchInAnotherProcessActivatesTheFirst) {
    ASSERT_FALSE(childRan);
    QTemporaryDir runtime;
    const QString path = runtime.filePath("quorlin-vpn.socket");
    SingleInstanceLocalSocket primary(path);
    ASSERT_TRUE(primary.claim());
    int activations = 0;
    QObject::connect(&primary, &SingleInstance::activationRequested, [&] { ++activations; });
    // Only the user may open the socket.
    EXPECT_EQ(QFile(path).permissions() & (QFileDevice::WriteOther | QFileDevice::WriteGroup),
              QFileDevice::Permissions());

    QProcess second;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(childSocketVariable, path);
    second.setProcessEnvironment(environment);
    second.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitCode(), 20);
    ASSERT_TRUE(waitFor([&] { return activations == 1; }));
}

TEST(SingleInstance, SocketLeftByACrashedRunDoesNotBlockTheNext) {
    QTemporaryDir runtime;
    const QString path = runtime.filePath("quorlin-vpn.socket");
    {
        // A listener that goes away without cleaning up leaves its file behind.
        QLocalServer stale;
        stale.setSocketOptions(QLocalServer::UserAccessOption);
        ASSERT_TRUE(stale.listen(path));
        stale.close();
        QFile marker(path);
        if (!marker.exists()) {
            ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        }
    }
    SingleInstanceLocalSocket instance(path);
    EXPECT_TRUE(instance.claim());
    EXPECT_TRUE(instance.claim());
}

TEST(SingleInstance, DefaultSocketLivesInTheRuntimeFolder) {
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    EXPECT_EQ(SingleInstanceLocalSocket::defaultSocketPath(),
              runtime.path() + "/quorlin-vpn.socket");
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_TRUE(SingleInstanceLocalSocket::defaultSocketPath().contains("quorlin-vpn-"));
    if (!saved.isEmpty()) qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(SingleInstance, InProcessDoubleActivatesThePrimaryUntilItGoes) {
    auto first = std::make_unique<SingleInstanceInProcess>("quorlin");
    int activations = 0;
    QObject::connect(first.get(), &SingleInstance::activationRequested, [&] { ++activations; });
    EXPECT_TRUE(first->claim());
    SingleInstanceInProcess second("quorlin");
    EXPECT_FALSE(second.claim());
    EXPECT_EQ(activations, 1);
    first.reset();
    EXPECT_TRUE(second.claim());
}

}  // namespace
