#pragma once

#include "platform/vpn/SystemVpnError.h"
#include "platform/vpn/SystemVpnProfile.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

enum class SystemVpnStatus {
    invalid,
    disconnected,
    connecting,
    connected,
    reasserting,
    disconnecting
};

QString systemVpnStatusName(SystemVpnStatus status);

// Why the machine's traffic isn't held the way the program wants it.
struct KillSwitchFault {
    enum class Kind {
        refused,            // the system refused the kill switch, which is tried again
        heldByAnotherUser,  // another user's kill switch holds all of the machine's traffic
    };
    Kind kind = Kind::refused;
    // The system's words (refused), or the name of the other user's block.
    QString detail;
    bool operator==(const KillSwitchFault &) const = default;
};

// The system's VPN service as the tunnel framework uses it: one profile, edited in memory
// through `profile()` and stored with `saveToPreferences`; starting and stopping the tunnel;
// the tunnel's status and the moment it connected. Every status change is posted on the
// default NotificationCenter as `statusDidChangeNotification`, with `connection()` as the
// object, on the main thread.
//
// The system's code takes the manager from `shared()`, so tests can use the simulated one.
class SystemVpnManager {
public:
    using Completion = std::function<void(std::optional<SystemVpnError> error)>;

    static const QString statusDidChangeNotification;
    static const QString blockingDidChangeNotification;

    SystemVpnManager();
    virtual ~SystemVpnManager();
    SystemVpnManager(const SystemVpnManager &) = delete;
    SystemVpnManager &operator=(const SystemVpnManager &) = delete;

    // The working copy of the profile; what a load reads and a save stores.
    SystemVpnProfile &profile() { return m_profile; }
    const SystemVpnProfile &profile() const { return m_profile; }

    // Replace the working copy with the stored profile (an empty one when none is stored).
    virtual void loadFromPreferences(Completion completion) = 0;
    // The working copy is the stored profile from the call on: a start asked before the
    // completion starts it. The completion says whether it reached the disk; when it didn't,
    // the profile stored before is the stored one again.
    virtual void saveToPreferences(Completion completion) = 0;
    // Removes the stored profile; a running tunnel of it is stopped.
    virtual void removeFromPreferences(Completion completion) = 0;

    // Starts the stored profile's tunnel; an error when it cannot be started at all. The
    // outcome shows in the status.
    virtual std::optional<SystemVpnError> startVpnTunnel() = 0;
    virtual void stopVpnTunnel() = 0;

    SystemVpnStatus status() const { return m_status; }
    // False from a failed attempt to reach the system's VPN service until one succeeds. It
    // is what the manager already knows: asking never waits on the service.
    virtual bool isServiceReachable() const { return true; }
    // Whether the system holds the machine's traffic back while the tunnel is not up (the kill
    // switch of an on-demand profile), as far as the manager last saw: true only while the
    // block is really in place. A change is posted as `blockingDidChangeNotification`, with
    // `connection()` as the object.
    virtual bool isBlockingTraffic() const { return false; }
    // What keeps the kill switch from holding the traffic as wanted, or another user's from
    // letting it pass; posted like a change of isBlockingTraffic().
    virtual std::optional<KillSwitchFault> killSwitchFault() const { return std::nullopt; }
    std::optional<QDateTime> connectedDate() const { return m_connectedDate; }
    // The object of this manager's status notifications.
    QVariant connection() const { return m_connection; }

    // The process's manager: the one the platform installed (or a test set); null before.
    static SystemVpnManager *shared();
    // Replaces the shared manager; null removes it. The caller keeps ownership.
    static void setShared(SystemVpnManager *manager);

protected:
    // Records the status and posts the notification when it or the date changed.
    void setStatus(SystemVpnStatus status, std::optional<QDateTime> connectedDate = std::nullopt);
    void postBlockingChange();

    SystemVpnProfile m_profile;

private:
    SystemVpnStatus m_status = SystemVpnStatus::invalid;
    std::optional<QDateTime> m_connectedDate;
    QVariant m_connection;
};
