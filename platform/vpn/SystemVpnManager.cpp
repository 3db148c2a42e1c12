/*
 * Holds the part of the VPN manager that does not depend on the system: the recorded status, the
 * connect date, and the process-wide pointer. A concrete manager reports through setStatus, which
 * drops repeats, stores the new state and then posts it. Observers tell managers apart by the
 * connection value sent as the notification's object.
 */
#include "platform/vpn/SystemVpnManager.h"

#include "platform/log/Log.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/Uuid.h"

#include <QUuid>

static const Log systemVpnManagerLog("SystemVpnManager");

const QString SystemVpnManager::statusDidChangeNotification =
    QStringLiteral("SystemVpnStatusDidChange");
const QString SystemVpnManager::blockingDidChangeNotification =
    QStringLiteral("SystemVpnBlockingDidChange");

namespace {
// Not owned: setShared stores the pointer without deleting the previous one.
SystemVpnManager *g_sharedSystemVpnManager = nullptr;
}

QString systemVpnStatusName(SystemVpnStatus status) {
    switch (status) {
        case SystemVpnStatus::invalid:
            return QStringLiteral("invalid");
        case SystemVpnStatus::disconnected:
            return QStringLiteral("disconnected");
        case SystemVpnStatus::connecting:
            return QStringLiteral("connecting");
        case SystemVpnStatus::connected:
            return QStringLiteral("connected");
        case SystemVpnStatus::reasserting:
            return QStringLiteral("reasserting");
        case SystemVpnStatus::disconnecting:
            return QStringLiteral("disconnecting");
    }
    // Reached just for a value outside the enum.
    return QStringLiteral("invalid");
}

// A fresh UUID per instance keeps one manager's notifications distinct from another's.
SystemVpnManager::SystemVpnManager()
    : m_connection(QStringLiteral("vpn-connection-") + uuidText(QUuid::createUuid())) {}

SystemVpnManager::~SystemVpnManager() {
    // Clears the pointer if it still refers to this object, so destroying a manager that was
    // already replaced leaves its successor installed.
    if (g_sharedSystemVpnManager == this) g_sharedSystemVpnManager = nullptr;
}

SystemVpnManager *SystemVpnManager::shared() {
    return g_sharedSystemVpnManager;
}

void SystemVpnManager::setShared(SystemVpnManager *manager) {
    g_sharedSystemVpnManager = manager;
}

void SystemVpnManager::setStatus(SystemVpnStatus status, std::optional<QDateTime> connectedDate) {
    // A date passed with another status is discarded, so leaving connected, even for reasserting,
    // forgets the connect time.
    if (status != SystemVpnStatus::connected) connectedDate.reset();
    // Connected again with a new date still counts as a change and is posted.
    if (status == m_status && connectedDate == m_connectedDate) return;
    systemVpnManagerLog.info(QStringLiteral("status %1 -> %2")
                                 .arg(systemVpnStatusName(m_status), systemVpnStatusName(status)));
    // Both fields are stored before the post, so an observer that asks status() or connectedDate()
    // gets the new values.
    m_status = status;
    m_connectedDate = connectedDate;
    NotificationCenter::defaultCenter().post(statusDidChangeNotification, m_connection);
}

// Compares nothing; the caller decides that a change happened.
void SystemVpnManager::postBlockingChange() {
    NotificationCenter::defaultCenter().post(blockingDidChangeNotification, m_connection);
}
