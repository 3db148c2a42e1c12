/*
 * Subscribes once, in the constructor, and from then on each signal's boolean goes through the
 * slot straight to the handler; a failed subscription is only logged and not tried again.
 */
#include "platform/vpn/LogindSleepWatcher.h"

#include "platform/log/Log.h"

#include <QDBusConnection>

static const Log logger("LogindSleepWatcher");

LogindSleepWatcher::LogindSleepWatcher(std::function<void(bool sleeping)> handler)
    : m_handler(std::move(handler)) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        logger.debug(QStringLiteral("no system bus: sleep is not watched"));
        return;
    }
    // The slot is looked up by its text at run time: renaming it or changing its bool parameter
    // still compiles, but then connect() returns false.
    m_watching = bus.connect(QStringLiteral("org.freedesktop.login1"),
                             QStringLiteral("/org/freedesktop/login1"),
                             QStringLiteral("org.freedesktop.login1.Manager"),
                             QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    if (!m_watching) logger.debug(QStringLiteral("logind's PrepareForSleep cannot be watched"));
}

void LogindSleepWatcher::prepareForSleep(bool sleeping) {
    logger.info(sleeping ? QStringLiteral("the system prepares to sleep")
                         : QStringLiteral("the system woke up"));
    // Calling an empty std::function would throw, so a null handler is skipped.
    if (m_handler) m_handler(sleeping);
}
