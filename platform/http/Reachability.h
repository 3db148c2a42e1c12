#pragma once

#include <QUrl>

// Whether the machine has a network path to a URL, answered at once from what the system
// knows. It errs on the side of "reachable": a request that then fails reports its own
// error, while a false "unreachable" would keep a working machine offline.
class Reachability {
public:
    virtual ~Reachability() = default;

    virtual bool isReachable(const QUrl &url) const = 0;

    // The set instance (LinuxPlatform::install sets the system's), or else, for a test that
    // never installs the platform, the system's.
    static Reachability &shared();
    // Replaces the shared instance; null restores the system's. The caller keeps ownership.
    static void setShared(Reachability *reachability);
};

// A fixed answer, for tests.
class FixedReachability final : public Reachability {
public:
    explicit FixedReachability(bool reachable) : m_reachable(reachable) {}

    void setReachable(bool reachable) { m_reachable = reachable; }
    bool isReachable(const QUrl &) const override { return m_reachable; }

private:
    bool m_reachable;
};
