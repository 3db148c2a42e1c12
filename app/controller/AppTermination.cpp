#include "app/controller/AppTermination.h"

#include "app/controller/AppDelegate.h"
#include "app/controller/AppSeams.h"
#include "app/controller/AppSession.h"
#include "app/core/interfaces/AppAnalytics.h"
#include "app/core/rules/NotificationDelegate.h"
#include "platform/log/Log.h"
#include "platform/runtime/Scheduler.h"

#include <QCoreApplication>

// Logged under the delegate's name, which readers of the log and its checks look for.
static const Log appTerminationLog("AppDelegate");

AppTermination::AppTermination(AppDelegate &app) : m_app(app) {}

AppTermination::~AppTermination() {
    *m_alive = false;
}

bool AppTermination::begin() {
    if (m_terminating) return false;
    m_terminating = true;
    return true;
}

void AppTermination::handleAppTerminate() {
    appTerminationLog.trace();
    m_app.seams().notificationDelegate().removeAllDeliveredNotifications();
    const auto alive = std::weak_ptr<bool>(m_alive);
    // The disconnect and the analytics flush run side by side, within one deadline.
    m_analyticsFlushed = false;
    m_app.seams().analytics().flush([this, alive] {
        if (!alive.lock()) return;
        m_analyticsFlushed = true;
        if (m_quitRequested) quitNow();
    });
    // A tunnel that never reports its end, or a proxy that never answers, must not keep the
    // program from quitting.
    m_app.scheduler().after(AppDelegate::terminationTimeout, [this, alive] {
        if (!alive.lock() || m_quitDone) return;
        if (!m_quitRequested) {
            appTerminationLog.warning(
                "the tunnel did not report the disconnect in time; quitting anyway");
            replyToApplicationShouldTerminate(true);
        }
        if (!m_analyticsFlushed) appTerminationLog.warning("the analytics were not sent in time");
        quitNow();
    });
    // The stop request is answered when it is sent; the tunnel's end comes as a status. A
    // profile that couldn't be written doesn't keep the tunnel up: the stop goes out anyway,
    // and its end is waited for like any other's.
    m_app.performDisconnect([this, alive](std::optional<VpnError>) {
        if (alive.lock() && tunnelIsDown()) replyToApplicationShouldTerminate(true);
    });
}

void AppTermination::tunnelStatusDidChange() {
    if (m_terminating && tunnelIsDown()) replyToApplicationShouldTerminate(true);
}

bool AppTermination::tunnelIsDown() const {
    const VpnConnectionStatus status = m_app.vpnStatus();
    // The kill switch's removal counts too: a quit must give the internet back.
    return (status == VpnConnectionStatus::disconnected ||
            status == VpnConnectionStatus::invalid) &&
           !m_app.vpnConnection().isBlockingTraffic();
}

void AppTermination::replyToApplicationShouldTerminate(bool shouldTerminate) {
    appTerminationLog.trace();
    if (!shouldTerminate) {
        m_terminating = false;
        return;
    }
    if (m_quitRequested) return;
    m_quitRequested = true;
    m_app.session().stopStatusPoll();
    // Otherwise the flush's end, or the termination's deadline, quits.
    if (m_analyticsFlushed) quitNow();
}

void AppTermination::quitNow() {
    if (m_quitDone) return;
    m_quitDone = true;
    appTerminationLog.info("quitting");
    Log::flush();
    if (m_app.m_services.quit) {
        m_app.m_services.quit();
    } else {
        // Not quit(): that asks every window first, and one that refuses would keep the
        // program running with its tunnel already gone.
        QCoreApplication::exit(0);
    }
}
