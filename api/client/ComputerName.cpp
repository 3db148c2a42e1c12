/*
 * Fetches the pretty host name from hostnamed with one asynchronous D-Bus call and keeps the
 * answer in process-wide state. prefetch starts the call, the reply handler fills the state, and
 * the readers return whatever is there without blocking. The handler runs from the event loop, so
 * the name cannot arrive before that loop is running.
 */
#include "api/client/ComputerName.h"

#include "platform/log/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QHostInfo>

namespace {

static const Log computerNameLog("ComputerName");

struct State {
    bool started = false;
    bool settled = false;
    QString prettyName;
};

State &state() {
    static State value;
    return value;
}

}  // namespace

void ComputerName::prefetch() {
    State &s = state();
    if (s.started) return;
    // Set before the call goes out, so a second prefetch sends nothing while the first is pending.
    // It is not reset on failure, so there is no retry.
    s.started = true;

    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        // No reply will ever come on this path, so it must settle here, or code waiting on
        // isSettled() would wait forever.
        s.settled = true;
        computerNameLog.debug(
            QStringLiteral("No system bus: the host name stands for the computer"));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    // Properties.Get expects the interface name first and the property name second, and replies
    // with a variant, hence QDBusVariant below.
    call << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher,
        [](QDBusPendingCallWatcher *finished) {
            QDBusPendingReply<QDBusVariant> reply = *finished;
            State &s = state();
            s.settled = true;
            if (reply.isError()) {
                computerNameLog.debug("No pretty host name: " + reply.error().message());
            } else {
                // A name made only of blanks trims to empty, so current() falls back to the host
                // name.
                s.prettyName = reply.value().variant().toString().trimmed();
            }
            // The watcher has no parent, so it must be released here. deleteLater is needed
            // because its own signal is still being delivered.
            finished->deleteLater();
        });
}

QString ComputerName::current() {
    const State &s = state();
    return s.prettyName.isEmpty() ? QHostInfo::localHostName() : s.prettyName;
}

bool ComputerName::isSettled() {
    return state().settled;
}
