#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <cstring>

// Moves the calling thread into a named network namespace (as `ip netns` makes them) for as
// long as the object lives. Sockets made on this thread meanwhile belong to that network.
class NetworkNamespace final {
public:
    explicit NetworkNamespace(const QString &name) {
        m_original = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const QByteArray path = ("/run/netns/" + name).toLocal8Bit();
        const int target = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (m_original < 0 || target < 0 || ::setns(target, CLONE_NEWNET) != 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
        } else {
            m_entered = true;
        }
        if (target >= 0) ::close(target);
    }
    ~NetworkNamespace() {
        if (m_entered) ::setns(m_original, CLONE_NEWNET);
        if (m_original >= 0) ::close(m_original);
    }
    NetworkNamespace(const NetworkNamespace &) = delete;
    NetworkNamespace &operator=(const NetworkNamespace &) = delete;

    bool entered() const { return m_entered; }
    QString error() const { return m_error; }

private:
    int m_original = -1;
    bool m_entered = false;
    QString m_error;
};
