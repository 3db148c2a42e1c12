#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QString>
#include <cerrno>
#include <cstring>

// Moves the whole test process, before any thread starts, into a network of its own with
// only a loopback interface, and into a mount namespace where the name service's settings
// file names a server on that loopback. The process may then hold the well-known ports (53,
// 500) without meeting anyone else's, and the system's resolver asks the test's DNS
// responder. Needs root; `error()` says why it did not happen.
class PrivateNetwork final {
public:
    static PrivateNetwork &instance() {
        static PrivateNetwork network;
        return network;
    }

    bool ready() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }

private:
    PrivateNetwork() { m_error = enter(); }

    // The empty text on success, else what failed and why.
    static QString enter() {
        if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return failure("unshare");
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return failure("private mounts");
        }
        if (!loopbackUp()) return failure("loopback");
        QByteArray path = QDir::tempPath().toLocal8Bit() + "/quorlin-resolv-XXXXXX";
        const int fd = ::mkstemp(path.data());
        if (fd < 0) return failure("mkstemp");
        const QByteArray settings = "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
        const bool written = ::write(fd, settings.constData(), settings.size()) == settings.size();
        ::close(fd);
        if (!written) return failure("write");
        if (::mount(path.constData(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
            ::unlink(path.constData());
            return failure("bind resolv.conf");
        }
        // The mount holds the file; nothing is left behind when the process ends.
        ::unlink(path.constData());
        return {};
    }

    static bool loopbackUp() {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags |= IFF_UP;
        up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
        ::close(fd);
        return up;
    }

    static QString failure(const char *what) {
        return QString::fromLatin1(what) + ": " + QString::fromLocal8Bit(std::strerror(errno));
    }

    QString m_error;
};
