/*
 * Checks that the first claim on a name wins and that a later one loses and wakes the winner,
 * across processes, across local users and inside one process. The test binary plays the second
 * launch itself: with the child variable set, it claims during static initialization and exits
 * with a code the parent reads. The other user is a forked process that takes the path first and
 * reports back through a pipe. While waiting, the parent has to keep its Qt events running, since
 * sockets and child processes report through them.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include "platform/desktop/SingleInstanceInProcess.h"
#include "platform/desktop/SingleInstanceLocalSocket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace {

// The unprivileged user who plays the other local user.
constexpr uid_t otherUser = 65534;

const char *const childSocketVariable = "QUORLIN_SINGLE_INSTANCE_CHILD";

// In the child: one claim against the parent's socket; the exit code says who won.
const bool childRan = [] {
    // This runs while globals are initialized, ahead of main, so a child never reaches the test
    // runner and `childRan` is false wherever a test can read it.
    const QByteArray path = qgetenv(childSocketVariable);
    if (path.isEmpty()) return false;
    static int argc = 1;
    static char name[] = "single-instance-child";
    static char *argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    SingleInstanceLocalSocket instance(QString::fromLocal8Bit(path));
    std::exit(instance.claim() ? 10 : 20);
}();

// Another local user's process listening on `path`: it binds as the test's user, then
// becomes `otherUser`, so that the kernel names that user as the listener. It tells through a
// pipe that it listens, and whether anyone sent it the activate message.
class Squatter {
public:
    // Returns once the child has either reported or died, so `listening()` is settled before a
    // test makes its claim. A failed pipe or fork leaves it false.
    explicit Squatter(const QString &path) : m_path(QFile::encodeName(path)) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(pipeFds[0]);
            listenAs(pipeFds[1]);
        }
        ::close(pipeFds[1]);
        m_pipe = pipeFds[0];
        char ready = 0;
        // The parent's write end is closed by now, so a child that exits early ends this read with
        // 0 bytes instead of blocking it forever.
        m_listening = ::read(m_pipe, &ready, 1) == 1 && ready == 'r';
        ::fcntl(m_pipe, F_SETFL, O_NONBLOCK);
    }
    ~Squatter() {
        // After a failed fork the pid is -1, and kill(-1) would signal every process it may reach.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_pipe >= 0) ::close(m_pipe);
        ::unlink(m_path.constData());
    }
    bool listening() const { return m_listening; }
    bool wasAskedToActivate() {
        // The pipe is non-blocking by now, so this drains what has been reported and returns. The
        // answer stays true on later calls, although the 'a' is consumed.
        char byte = 0;
        while (::read(m_pipe, &byte, 1) == 1) m_activated = m_activated || byte == 'a';
        return m_activated;
    }

private:
    // In the child: only system calls from here on.
    [[noreturn]] void listenAs(int report) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.constData(), sizeof address.sun_path - 1);
        // The order matters: chmod needs the file's owner, the group must change before the
        // process gives up the right to change it, and listen comes last because the kernel
        // records the listener's credentials there. Exiting closes the pipe, which the parent sees
        // as not listening.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::chmod(address.sun_path, 0777) != 0 || ::setgid(otherUser) != 0 ||
            ::setuid(otherUser) != 0 || ::listen(fd, 8) != 0) {
            ::_exit(1);
        }
        [[maybe_unused]] auto written = ::write(report, "r", 1);
        for (;;) {
            const int peer = ::accept(fd, nullptr, nullptr);
            if (peer < 0) continue;
            char buffer[64] = {};
            if (::read(peer, buffer, sizeof buffer - 1) > 0 && std::strstr(buffer, "activate")) {
                written = ::write(report, "a", 1);
            }
            ::close(peer);
        }
    }

    QByteArray m_path;
    pid_t m_pid = -1;
    int m_pipe = -1;
    bool m_listening = false;
    bool m_activated = false;
};

// Sets an environment variable (or removes it, for a null value) for one scope.
class ScopedEnvironment {
public:
    // The old state is read before the body changes it. `m_had` is kept because an empty variable
    // and an unset one must come back differently. The name is stored as a pointer, so it has to
    // outlive the object.
    ScopedEnvironment(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_saved(qgetenv(name)) {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    ~ScopedEnvironment() {
        if (m_had) {
            qputenv(m_name, m_saved);
        } else {
            qunsetenv(m_name);
        }
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_saved;
};

QStringList entriesOf(const QString &folder) {
    // Sockets are listed because of QDir::System and dot files because of QDir::Hidden; without
    // these flags a leftover could go unseen.
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                  QDir::NoDotAndDotDot);
}

// Runs pending events between checks for up to ten seconds. The condition is tested once more at
// the end, so it must be harmless to repeat.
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
    // Waiting through the event loop, not with a blocking call, lets `primary` respond while the
    // child is still running. The signal may also come after the child's exit, so it gets a wait
    // of its own.
    ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitCode(), 20);
    ASSERT_TRUE(waitFor([&] { return activations == 1; }));
}

// A second launch of this user's, in another process: it must reach `primary`.
void expectSecondLaunchActivates(SingleInstanceLocalSocket &primary, const QString &path) {
    int activations = 0;
    QObject::connect(&primary, &SingleInstance::activationRequested, [&] { ++activations; });
    QProcess second;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(childSocketVariable, path);
    second.setProcessEnvironment(environment);
    second.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitCode(), 20);
    EXPECT_TRUE(waitFor([&] { return activations == 1; }));
}

TEST(SingleInstance, AnotherUsersListenerIsNotTakenForTheRunningProgram) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
    QTemporaryDir runtime;
    const QString path = runtime.filePath("quorlin-vpn.socket");
    Squatter squatter(path);
    // The listener must be up first; otherwise the claim could win merely because the path was
    // free.
    ASSERT_TRUE(squatter.listening());

    SingleInstanceLocalSocket instance(path);
    EXPECT_TRUE(instance.claim());
    EXPECT_FALSE(squatter.wasAskedToActivate());
    // The socket is this program's now: the next launch finds it.
    expectSecondLaunchActivates(instance, path);
}

TEST(SingleInstance, WithoutRuntimeFolderAnotherUsersSocketInTheTemporaryFolderIsIgnored) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
    QTemporaryDir temporary;
    ASSERT_EQ(::chmod(QFile::encodeName(temporary.path()).constData(), 01777), 0);
    // Declared after the folder, these put the environment back before the folder is removed. The
    // null value unsets XDG_RUNTIME_DIR, which forces the fallback to the temporary folder.
    const ScopedEnvironment tmp("TMPDIR", temporary.path().toLocal8Bit());
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", QByteArray());
    // Where the program would look for itself in a shared temporary folder.
    const QString own = temporary.filePath(QString("quorlin-vpn-%1").arg(::geteuid()));
    Squatter bySocket(own + ".socket");
    ASSERT_TRUE(bySocket.listening());

    const QString path = SingleInstanceLocalSocket::defaultSocketPath();
    EXPECT_EQ(path, own + "/quorlin-vpn.socket");
    SingleInstanceLocalSocket instance;
    EXPECT_TRUE(instance.claim());
    EXPECT_FALSE(bySocket.wasAskedToActivate());
    // lstat does not follow links, so a link under this name would fail the directory check.
    struct stat folder {};
    ASSERT_EQ(::lstat(QFile::encodeName(own).constData(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    expectSecondLaunchActivates(instance, path);
}

TEST(SingleInstance, FolderThatIsNotTheUsersOwnIsNotUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
    struct Case {
        const char *name;
        // Makes the folder at `folder`; `elsewhere` is a private folder of the test's own.
        std::function<void(const QString &folder, const QString &elsewhere)> make;
    };
    const auto mode = [](const QString &path, mode_t bits) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), bits), 0);
    };
    const auto otherUsers = [](const QString &path) {
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), otherUser, otherUser), 0);
    };
    // The first two cases each miss one condition: mode 0700 with the wrong owner, then the right
    // owner with mode 0777. The link's target would pass on its own, so that case fails unless the
    // link itself is noticed.
    const Case cases[] = {
        {"owned by another user",
         [&](const QString &folder, const QString &) {
             ASSERT_TRUE(QDir().mkdir(folder));
             mode(folder, 0700);
             otherUsers(folder);
         }},
        {"open to every user",
         [&](const QString &folder, const QString &) {
             ASSERT_TRUE(QDir().mkdir(folder));
             mode(folder, 0777);
         }},
        {"a link to a folder of the user's",
         [&](const QString &folder, const QString &elsewhere) {
             ASSERT_TRUE(QFile::link(elsewhere, folder));
         }},
        {"another user's, with a lock held by a running process",
         [&](const QString &folder, const QString &) {
             ASSERT_TRUE(QDir().mkdir(folder));
             // A claim that honoured this lock would lose, although no instance of this user's is
             // running.
             QFile lock(folder + "/quorlin-vpn.socket.lock");
             ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
             // QLockFile's own layout: the process (init, which never ends), its name, host.
             lock.write("1\nsystemd\n" + QSysInfo::machineHostName().toUtf8() + "\n");
             lock.close();
             otherUsers(lock.fileName());
             mode(folder, 0700);
             otherUsers(folder);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir parent, elsewhere;
        const QString folder = parent.filePath("quorlin-vpn-0");
        c.make(folder, elsewhere.path());
        const QStringList before = entriesOf(folder);
        EXPECT_FALSE(SingleInstanceLocalSocket::isPrivateFolder(folder));

        // An unusable folder must not stop the program: the claim still wins, but the folder's
        // entries stay as they were. `before` is empty except in the last case, where it holds the
        // lock file. `elsewhere` is checked for files created through the link.
        SingleInstanceLocalSocket instance(folder + "/quorlin-vpn.socket");
        EXPECT_TRUE(instance.claim());
        EXPECT_EQ(entriesOf(folder), before);
        EXPECT_TRUE(entriesOf(elsewhere.path()).isEmpty());
    }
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
        // If close already removed the file, a plain one takes its place. Either way the path is
        // occupied and nobody answers on it.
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
    // A runtime folder others may write is no place for it either.
    QTemporaryDir shared;
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
    qputenv("XDG_RUNTIME_DIR", shared.path().toLocal8Bit());
    EXPECT_FALSE(SingleInstanceLocalSocket::defaultSocketPath().startsWith(shared.path()));
    if (!saved.isEmpty()) qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(SingleInstance, InProcessDoubleActivatesThePrimaryUntilItGoes) {
    auto first = std::make_unique<SingleInstanceInProcess>("quorlin");
    int activations = 0;
    QObject::connect(first.get(), &SingleInstance::activationRequested, [&] { ++activations; });
    EXPECT_TRUE(first->claim());
    SingleInstanceInProcess second("quorlin");
    EXPECT_FALSE(second.claim());
    // No events run between the claim and this check, so the signal has to arrive during `claim`
    // itself.
    EXPECT_EQ(activations, 1);
    // Destroying the holder frees the name, and the earlier loser can win it by claiming again.
    first.reset();
    EXPECT_TRUE(second.claim());
}

}  // namespace
