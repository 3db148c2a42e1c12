#pragma once

#include "app/core/connection/ConnectionManager.h"
#include "app/core/interfaces/StatusIcon.h"
#include "app/core/location/UILocation.h"
#include "vpncore/VpnConnectionStatus.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>

class AppDelegate;

// The tunnel as the screens show it: its status, since when it is up, the last error, whether
// the kill switch holds the traffic, and the steps the user must take before a connect goes
// on (the profile, the keyring). The screens connect, disconnect and unblock through it.
// Main thread only; the application's delegate and its connection manager outlive it.
class TunnelModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(VpnConnectionStatus vpnStatus READ vpnStatus NOTIFY vpnStatusChanged)
    Q_PROPERTY(QString lastConnectionErrorMessage READ lastConnectionErrorMessageText NOTIFY
                   lastConnectionErrorMessageChanged)
    Q_PROPERTY(bool hasConnectionIssue READ hasConnectionIssue NOTIFY hasConnectionIssueChanged)

public:
    using DisconnectCompletion = ConnectionManager::StopCompletion;
    using ProfileCompletion = MarrowvaneVpnManager::ErrorCompletion;

    explicit TunnelModel(AppDelegate &app, QObject *parent = nullptr);
    ~TunnelModel() override;
    TunnelModel(const TunnelModel &) = delete;
    TunnelModel &operator=(const TunnelModel &) = delete;

    VpnConnectionStatus vpnStatus() const;
    std::optional<QDateTime> connectedDate() const;
    const std::optional<QString> &lastConnectionErrorMessage() const;
    // Empty without a message.
    QString lastConnectionErrorMessageText() const;
    bool hasConnectionIssue() const;
    bool isBlockingTraffic() const;
    // The block holds, or held when charon stopped answering and may still.
    bool blockMayHold() const;
    // The user asked to unblock and charon has not yet told that the block is out.
    bool isUnblocking() const;
    bool charonAnswers() const;
    bool isAutoReconnecting() const;
    // The kill switch holds the traffic while no tunnel of ours is up.
    bool isHeldByKillSwitch() const;
    // charon refused the kill switch the program wants (it is asked again meanwhile).
    bool isKillSwitchRefused() const;
    bool isConnectRequestRunning() const;
    bool showVpnProfileInstallView() const;
    bool showKeychainAccessView() const;

    Q_INVOKABLE void performConnect(const UILocation &location, ConnectionInitiator initiatedBy);
    Q_INVOKABLE void performDisconnect(DisconnectCompletion onCompletion = {});
    // Lets the traffic go again: the blocked tunnel goes down and its error with it.
    // `onUnblocked` runs once the request is handed on; `isUnblocking()` tells until charon
    // has taken the block out.
    Q_INVOKABLE void unblock(std::function<void()> onUnblocked = {});
    Q_INVOKABLE void setHasConnectionIssue(bool hasIssue);
    // Adds the tunnel's profile; the profile screen is done once it is there.
    Q_INVOKABLE void installProfile(ProfileCompletion onCompletion);
    Q_INVOKABLE void removeProfile();
    // The keyring screen is done: the connect request it held goes on.
    Q_INVOKABLE void finishKeychainAccess();
    // The user's step is over: the kept connect request goes on with the icon back to normal.
    Q_INVOKABLE void resumeKeptRequest();
    // The status icon from the tunnel status, while there is a status item to show it.
    Q_INVOKABLE void updateStatusIcon();

    // The text shown when the service's answers at launch could not be decoded.
    static QString serviceUnreadableMessage();

signals:
    void vpnStatusChanged(VpnConnectionStatus status);
    void connectedLocationChanged();
    void lastConnectionErrorMessageChanged();
    void hasConnectionIssueChanged(bool hasConnectionIssue);
    void killSwitchRefusedChanged();

private:
    ConnectionManager &connection() const;

    AppDelegate &m_app;
};
