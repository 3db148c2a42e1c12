/*
 * Decides whether a URL's host can be reached, without sending anything to it. Loopback hosts pass
 * at once, then NetworkManager's state is consulted, and only its "disconnected" is checked
 * against the machine's own interfaces. Without that backend every host passes.
 */
#include "platform/http/SystemReachability.h"

#include "platform/log/Log.h"

#include <QHostAddress>
#include <QNetworkInformation>
#include <QNetworkInterface>

namespace {

static const Log systemReachabilityLog("SystemReachability");

// The backend is loaded on the first call only; a failure is logged once and not retried.
QNetworkInformation *networkInformation() {
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (!QNetworkInformation::loadBackendByName(u"networkmanager")) {
            systemReachabilityLog.debug(
                "No NetworkManager backend; every host counts as reachable");
        }
    }
    QNetworkInformation *information = QNetworkInformation::instance();
    // Another backend may already be the process's instance, so its name is checked.
    return information && information->backendName() == u"networkmanager" ? information : nullptr;
}

}  // namespace

bool SystemReachability::isLoopbackHost(const QString &host) {
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0 ||
        host.endsWith(u".localhost", Qt::CaseInsensitive)) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool SystemReachability::hasAddressedInterface() {
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack)) {
            continue;
        }
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            // Link-local addresses can be self-assigned without any network, so they don't count.
            if (!entry.ip().isLinkLocal()) return true;
        }
    }
    return false;
}

bool SystemReachability::isReachable(const QUrl &url) const {
    if (isLoopbackHost(url.host())) return true;
    QNetworkInformation *information = networkInformation();
    if (!information) return true;
    if (information->reachability() != QNetworkInformation::Reachability::Disconnected) {
        return true;
    }
    // NetworkManager leaves out interfaces it does not manage (a tunnel, a container's link).
    return hasAddressedInterface();
}
