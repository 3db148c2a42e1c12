#pragma once

#include "platform/vpn/CharonLink.h"
#include "platform/vpn/KillSwitch.h"
#include "platform/vpn/SystemVpnManager.h"
#include "platform/vpn/ViciProfileBuilder.h"
#include "platform/vpn/VpnProfileStore.h"

#include <QByteArray>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class LogindSleepWatcher;
class Scheduler;
class Timer;

// The system's VPN on strongSwan's charon, driven over its control socket (VICI): the
// tunnel's state machine. The profile's file is VpnProfileStore's, the messages to charon
// ViciProfileBuilder's, and the connection to charon CharonLink's.
//
// A start hands the stored profile to an attempt, which loads the EAP password (resolved from
// the profile's password reference, in memory only, and unloaded again as soon as the tunnel
// is up or has failed) and the connection into charon, then initiates it. The status follows
// the tunnel: connecting when a start is asked for, connected as soon as charon reports the
// child SA up (child-updown, or the initiate's answer should it come first), disconnecting when a
// stop is asked for, disconnected on a down event or a failed start, invalid while charon cannot be
// reached or no profile is stored.
//
// charon's own on-demand (trap) policies don't work with userspace IPsec, so on-demand is
// done here: while the stored profile has it on and the tunnel drops without a stop, the
// tunnel is started again, with growing pauses while the restarts fail. With
// disconnectOnSleep the tunnel goes down before the machine sleeps (logind waits for it) and,
// with on-demand, comes back after it wakes.
//
// The kill switch: from a start of an on-demand profile until the user's stop (or a save that
// turns on-demand off), charon holds the block of ViciProfileBuilder::killSwitch. It goes in
// before the tunnel's own connection and stays beneath the tunnel while that is up, so the
// tunnel's policies come and go above it and nothing passes in the clear in between; the
// stop takes it out once the tunnel is gone. A program that ends without a stop leaves it in
// charon, and the next start takes out a block it finds without a tunnel of its own. A charon
// that comes back gets the block before anything else. KillSwitch loads it and watches over
// it.
class StrongSwanVpnManager final : public SystemVpnManager {
public:
    // The password behind a persistent reference, or nothing with the reason.
    using PasswordResolver =
        std::function<std::optional<QByteArray>(const QByteArray &reference, QString *error)>;

    struct Options {
        // charon's control socket; empty: the deployment settings' one.
        QString viciSocket;
        // The profile file; empty: "vpn-profile.json" in the program's config folder.
        QString profilePath;
        // Name of the connection and of its secret inside charon; empty: one per user.
        QString connectionName;
        // Empty: the shared SecretStore.
        PasswordResolver passwordResolver;
        // PEM files of the CAs that may sign the server's certificate; empty: the deployment
        // settings' (or the system's store when they name none) and their extra CA.
        QStringList trustedCaFiles;
        // How long charon may try to bring the tunnel up before the start counts as failed.
        double connectTimeout = 30;
        // How long a stop waits for the server's answer before charon drops the SA anyway.
        double terminateTimeout = 3;
        // How long charon may take to answer a command before it counts as hung.
        double requestTimeout = ViciConnection::defaultTimeout;
        // Pause before the first on-demand restart; it doubles up to `restartDelayMax`.
        double restartDelay = 1;
        double restartDelayMax = 60;
        // Pause between attempts to reach charon again after it went away.
        double reconnectInterval = 2;
        // How often the kernel is asked whether it holds the blocks the program relies on,
        // where its own news can't be had (kernel ESP).
        double watchInterval = 5;
        // The network namespace charon runs in, by name (`ip netns`); empty: the program's.
        QString networkNamespace;
        // Listen to logind for sleep; tests may call `prepareForSleep` instead.
        bool watchSleep = true;
        // The process's one sleep watcher, which the manager then holds sleep back with; null
        // with watchSleep makes one of its own.
        LogindSleepWatcher *sleepWatcher = nullptr;
        // Longest wait for the disconnect before sleep.
        double sleepDelayMax = 3;
        // Null: the shared scheduler.
        Scheduler *scheduler = nullptr;
    };

    // What the tunnel is doing. The status the system sees follows from it and the link.
    enum class TunnelState {
        idle,            // nothing running, nothing planned
        loading,         // an attempt loads its password and connection into charon
        initiating,      // charon tries to bring the tunnel up
        connected,       // the child SA is installed
        disconnecting,   // a stop went to charon
        reconnecting,    // a stop went to charon; a start follows once it is done
        sleepStopping,   // a stop for sleep went to charon
        restartPending,  // on demand: the tunnel comes back after a pause or with charon
        suspended,       // stopped for sleep; on demand brings it back after waking
    };

    StrongSwanVpnManager();
    explicit StrongSwanVpnManager(Options options);
    ~StrongSwanVpnManager() override;

    void loadFromPreferences(Completion completion) override;
    void saveToPreferences(Completion completion) override;
    void removeFromPreferences(Completion completion) override;
    std::optional<SystemVpnError> startVpnTunnel() override;
    void stopVpnTunnel() override;

    // The machine is about to sleep (true) or woke up (false).
    void prepareForSleep(bool sleeping);

    const Options &options() const { return m_options; }
    TunnelState tunnelState() const { return m_state; }
    // Whether the last attempt to reach charon succeeded.
    bool isCharonReachable() const { return m_link.isOpen(); }
    // Before the first attempt has ended charon counts as reachable.
    bool isServiceReachable() const override { return !m_link.lastAttemptFailed(); }
    bool isBlockingTraffic() const override { return m_killSwitch.isInCharon(); }
    std::optional<KillSwitchFault> killSwitchFault() const override { return m_killSwitch.fault(); }
    const LogindSleepWatcher *sleepWatcher() const { return m_sleep; }

    // The profile file's default place.
    static QString defaultProfilePath();
    static QString defaultConnectionName();
    // The CA files trusted when the options name none.
    static QStringList defaultTrustedCaFiles();

private:
    enum class Origin { request, onDemand };
    struct Attempt {
        unsigned id = 0;
        Origin origin = Origin::request;
        SystemVpnProfile profile;
    };

    void setState(TunnelState state, const QString &why);
    void savedProfileChanged();
    void linkOpened(std::function<void()> ready);
    void linkLost(const QString &reason);
    void adoptRunningTunnel(const std::vector<ViciMessage> &sas);
    void onEvent(const QByteArray &name, const ViciMessage &message);

    void beginAttempt(Origin origin);
    void loadAttempt(unsigned id);
    void initiate(unsigned id);
    void attemptFailed(unsigned id, const QString &reason);
    // `established`: how long ago the IKE SA came up, when charon said.
    void attemptConnected(unsigned id, std::optional<qint64> established);
    void tunnelDropped(const QString &reason);
    void terminateLeftovers();
    void requestStop(bool forSleep);
    void stopFinished();
    void stopSettled();
    void scheduleRestart();
    void cancelRestart();
    void sleepWorkDone();
    void unloadSecret();
    void unloadIpv6Block();
    // Loads the kill switch for the attempt's server unless it is in charon for it already.
    void engageBlock();
    bool isCurrent(unsigned id, std::initializer_list<TunnelState> states) const;
    SystemVpnStatus idleStatus() const;
    bool onDemandActive() const;
    Scheduler &scheduler() const;

    Options m_options;
    VpnProfileStore m_store;
    ViciProfileBuilder m_builder;
    CharonLink m_link;
    KillSwitch m_killSwitch;
    std::optional<SystemVpnProfile> m_saved;  // the stored profile

    TunnelState m_state = TunnelState::idle;
    Attempt m_attempt;  // the latest attempt; current while loading, initiating or connected
    Origin m_nextOrigin = Origin::request;  // of the start that follows a stop
    unsigned m_attemptCounter = 0;
    bool m_asleep = false;
    double m_nextRestartDelay = 0;
    std::shared_ptr<Timer> m_restartTimer;

    bool m_blockWanted = false;  // the kill switch belongs in charon

    std::unique_ptr<LogindSleepWatcher> m_sleepWatcher;  // when no shared one was given
    LogindSleepWatcher *m_sleep = nullptr;
    QMetaObject::Connection m_sleepConnection;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

QString tunnelStateName(StrongSwanVpnManager::TunnelState state);
