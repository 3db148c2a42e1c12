/*
 * Gives the screens one face over two sources, the application delegate and its connection
 * manager, without keeping tunnel state of its own. Changes come up through the signals joined in
 * the constructor; commands go down to whichever source owns them. Only a few commands add a step
 * here: unblocking clears the error, a created profile lowers its screen's flag, and the status
 * icon is touched only while there is a status item.
 */
#include "app/models/TunnelModel.h"

#include "app/controller/AppDelegate.h"
#include "app/core/interfaces/StatusbarControl.h"

TunnelModel::TunnelModel(AppDelegate &app, QObject *parent) : QObject(parent), m_app(app) {
    // The signals are joined once, to the manager the delegate has at this moment, so it must
    // exist before this model is made. The getters ask the delegate for it on each call.
    ConnectionManager *manager = &connection();
    connect(manager, &ConnectionManager::vpnStatusChanged, this, &TunnelModel::vpnStatusChanged);
    connect(manager, &ConnectionManager::connectedLocationChanged, this,
            &TunnelModel::connectedLocationChanged);
    connect(&m_app, &AppDelegate::lastConnectionErrorMessageChanged, this,
            &TunnelModel::lastConnectionErrorMessageChanged);
    connect(&m_app, &AppDelegate::hasConnectionIssueChanged, this,
            &TunnelModel::hasConnectionIssueChanged);
    connect(manager, &ConnectionManager::killSwitchRefusedChanged, this,
            &TunnelModel::killSwitchRefusedChanged);
}

TunnelModel::~TunnelModel() = default;

ConnectionManager &TunnelModel::connection() const {
    return m_app.vpnConnection();
}

VpnConnectionStatus TunnelModel::vpnStatus() const {
    return m_app.vpnStatus();
}

std::optional<QDateTime> TunnelModel::connectedDate() const {
    return m_app.connectedDate();
}

const std::optional<QString> &TunnelModel::lastConnectionErrorMessage() const {
    return m_app.lastConnectionErrorMessage();
}

QString TunnelModel::lastConnectionErrorMessageText() const {
    return m_app.lastConnectionErrorMessageText();
}

bool TunnelModel::hasConnectionIssue() const {
    return m_app.hasConnectionIssue();
}

bool TunnelModel::isBlockingTraffic() const {
    return connection().isBlockingTraffic();
}

bool TunnelModel::blockMayHold() const {
    return connection().blockMayHold();
}

bool TunnelModel::isUnblocking() const {
    return connection().isUnblocking();
}

bool TunnelModel::charonAnswers() const {
    return connection().charonAnswers();
}

bool TunnelModel::isAutoReconnecting() const {
    // Asked of the VPN manager beneath the connection manager. This model has no change signal for
    // it, so a screen must read it again when another signal arrives.
    return connection().vpnConnection().isAutoReconnecting();
}

bool TunnelModel::isHeldByKillSwitch() const {
    return m_app.isHeldByKillSwitch();
}

bool TunnelModel::isKillSwitchRefused() const {
    return connection().isKillSwitchRefused();
}

bool TunnelModel::isConnectRequestRunning() const {
    return connection().isConnectRequestRunning();
}

bool TunnelModel::showVpnProfileInstallView() const {
    return connection().showVpnProfileInstallView();
}

bool TunnelModel::showKeychainAccessView() const {
    return connection().showKeychainAccessView();
}

void TunnelModel::performConnect(const UILocation &location, ConnectionInitiator initiatedBy) {
    m_app.performConnect(location, initiatedBy);
}

void TunnelModel::performDisconnect(DisconnectCompletion onCompletion) {
    m_app.performDisconnect(std::move(onCompletion));
}

void TunnelModel::unblock(std::function<void()> onUnblocked) {
    // The callback holds the delegate, not this model: the delegate outlives the model, so a late
    // answer still finds a living object.
    AppDelegate *app = &m_app;
    connection().unblock([app, onUnblocked = std::move(onUnblocked)](std::optional<VpnError>) {
        // Cleared whatever the result, and before the caller's callback, which therefore finds no
        // old message.
        app->setLastConnectionErrorMessage(std::nullopt);
        if (onUnblocked) onUnblocked();
    });
}

void TunnelModel::setHasConnectionIssue(bool hasIssue) {
    m_app.setHasConnectionIssue(hasIssue);
}

void TunnelModel::installProfile(ProfileCompletion onCompletion) {
    AppDelegate *app = &m_app;
    connection().vpnConnection().createProfile(
        [app, onCompletion = std::move(onCompletion)](std::optional<VpnError> error) {
            // On an error the flag stays as it was, so the profile screen is not dismissed. On
            // success it is lowered before the completion runs.
            if (!error) app->vpnConnection().setShowVpnProfileInstallView(false);
            // Calling an empty std::function throws, so a missing completion is skipped.
            if (onCompletion) onCompletion(error);
        });
}

void TunnelModel::removeProfile() {
    connection().vpnConnection().removeProfile();
}

void TunnelModel::finishKeychainAccess() {
    connection().setShowKeychainAccessView(false);
}

void TunnelModel::resumeKeptRequest() {
    connection().resumeKeptRequest();
    // Without a status item the request is still resumed; only the icon is left alone.
    if (m_app.appStatusbar()) connection().setStatusIconState(StatusIconState::normal);
}

void TunnelModel::updateStatusIcon() {
    if (!m_app.appStatusbar()) return;
    // Every status other than connected shows the normal icon, including those on the way up or
    // down.
    connection().setStatusIconState(vpnStatus() == VpnConnectionStatus::connected
                                        ? StatusIconState::connected
                                        : StatusIconState::normal);
}

QString TunnelModel::serviceUnreadableMessage() {
    return AppDelegate::serviceUnreadableMessage();
}
