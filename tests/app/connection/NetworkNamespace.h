#pragma once

#include "Lab.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <QString>
#include <QStringList>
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

// A lab suite whose tests run inside the lab's client namespace, so their sockets reach the
// responders directly.
class ClientLabSuite : public LabSuite {
protected:
    static void startClientLab(const QStringList &responders) {
        startLab(responders);
        if (s_lab) s_namespace = new NetworkNamespace(s_lab->value("LAB_CLIENT_NS"));
    }
    static void TearDownTestSuite() {
        delete s_namespace;
        s_namespace = nullptr;
        LabSuite::TearDownTestSuite();
    }
    void SetUp() override {
        LabSuite::SetUp();
        if (setUpFailedOrSkipped()) return;
        ASSERT_TRUE(s_namespace->entered()) << s_namespace->error().toStdString();
    }

    static inline NetworkNamespace *s_namespace = nullptr;
};
