/*
 * Listens for logind's PrepareForSleep signal on the system bus and passes each sleep and wake on
 * to a handler and a Qt signal. On request it also holds a delay lock, a file descriptor that
 * makes logind wait before suspending until it is closed. The lock is requested at construction,
 * given up through sleepReady() or a timer once sleep is announced, and requested again after
 * waking. A negative m_lock means that none is held.
 */
#include "platform/desktop/LogindSleepWatcher.h"

#include "platform/log/Log.h"
#include "platform/runtime/Scheduler.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

static const Log logindSleepWatcherLog("LogindSleepWatcher");

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");

}  // namespace

LogindSleepWatcher::LogindSleepWatcher(std::function<void(bool sleeping)> handler)
    : LogindSleepWatcher(std::move(handler), Options{}) {}

LogindSleepWatcher::LogindSleepWatcher(std::function<void(bool sleeping)> handler, Options options)
    : m_handler(std::move(handler)), m_options(options) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        logindSleepWatcherLog.debug(QStringLiteral("no system bus: sleep is not watched"));
        return;
    }
    // The slot is matched by its signature as text, so renaming it or changing its parameter still
    // compiles and fails only at run time.
    m_watching = bus.connect(kLogindService, kLogindPath, kLogindManager,
                             QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    if (!m_watching) {
        logindSleepWatcherLog.debug(QStringLiteral("logind's PrepareForSleep cannot be watched"));
        return;
    }
    if (m_options.delaySleep) takeDelayLock();
}

LogindSleepWatcher::~LogindSleepWatcher() {
    *m_alive = false;
    // The timer's callback uses this object, so it is cancelled before the members go.
    if (m_bound) m_bound->invalidate();
    if (m_lock >= 0) ::close(m_lock);
}

Scheduler &LogindSleepWatcher::scheduler() const {
    return m_options.scheduler ? *m_options.scheduler : Scheduler::shared();
}

// The request is asynchronous: until the reply arrives no lock is held, and a sleep announced in
// between is not delayed by it.
void LogindSleepWatcher::takeDelayLock() {
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Quorlin VPN")
         << QStringLiteral("Disconnecting the VPN tunnel") << QStringLiteral("delay");
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                if (reply.isError()) {
                    logindSleepWatcherLog.warning(
                        QStringLiteral("no delay lock for sleep: %1").arg(reply.error().message()));
                    return;
                }
                // The reply's descriptor closes with it: keep a copy of our own.
                const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
                if (fd < 0) return;
                // Two requests can overlap when the system sleeps and wakes before the first
                // reply. The older descriptor is closed, or it would leak and go on delaying
                // sleep.
                if (m_lock >= 0) ::close(m_lock);
                m_lock = fd;
                logindSleepWatcherLog.debug(QStringLiteral("holding a delay lock for sleep"));
            });
}

void LogindSleepWatcher::releaseDelayLock(const char *why) {
    // The timer goes even when no lock is held, so that it cannot fire later and release a lock
    // taken after waking.
    if (m_bound) m_bound->invalidate();
    m_bound.reset();
    if (m_lock < 0) return;
    ::close(m_lock);
    m_lock = -1;
    logindSleepWatcherLog.debug(QStringLiteral("released the delay lock for sleep: %1").arg(why));
}

void LogindSleepWatcher::sleepReady() {
    releaseDelayLock("ready");
}

void LogindSleepWatcher::prepareForSleep(bool sleeping) {
    logindSleepWatcherLog.info(sleeping ? QStringLiteral("the system prepares to sleep")
                                        : QStringLiteral("the system woke up"));
    if (sleeping && m_lock >= 0) {
        // Bounds the wait: if sleepReady() has not come within delayMax, the lock is released
        // anyway.
        m_bound = scheduler().scheduledTimer(m_options.delayMax, false,
                                             [this, alive = std::weak_ptr<bool>(m_alive)](Timer &) {
                                                 if (alive.lock())
                                                     releaseDelayLock("took too long");
                                             });
    }
    if (!sleeping) {
        if (m_bound) m_bound->invalidate();
        m_bound.reset();
        // A lock that was not released before waking is kept for the next sleep rather than
        // requested twice.
        if (m_lock < 0 && m_options.delaySleep) takeDelayLock();
    }
    // Called after the timer is set, so a handler that calls sleepReady() at once cancels it as
    // well.
    if (m_handler) m_handler(sleeping);
    emit sleepingChanged(sleeping);
}
