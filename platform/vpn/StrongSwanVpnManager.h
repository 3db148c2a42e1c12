#pragma once

#include "platform/vpn/SystemVpnManager.h"
#include "platform/vpn/ViciConnection.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LogindSleepWatcher;
class Scheduler;
class Timer;

// The system's VPN on strongSwan's charon, driven over its control socket (VICI).
//
// The profile lives in the user's config folder; a start loads the trusted CAs (once per
// charon session), the EAP password (resolved from the profile's password reference, in
// memory only, and unloaded again as soon as the tunnel is up or has failed) and the
// connection into charon, then initiates it on a connection of its own so that a stop can
// still be sent while charon tries. The status comes from charon's ike-updown and
// child-updown events on the command connection, which keeps them in order with the
// answers: connecting when a start is asked for, connected only when the child SA is up
// (the date from list-sas), disconnecting when a stop is asked for, disconnected on a down
// event or a failed start, invalid while charon cannot be reached or no profile is stored.
//
// charon's own on-demand (trap) policies don't work with userspace IPsec, so on-demand is
// done here: while the stored profile has it on and the tunnel drops without a stop, the
// tunnel is started again, with growing pauses while the restarts fail. With
// disconnectOnSleep the tunnel goes down before the machine sleeps and, with on-demand,
// comes back after it wakes.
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
        // PEM files of the CAs that may sign the server's certificate; empty: the system's
        // bundle and the deployment settings' extra CA.
        QStringList trustedCaFiles;
        // How long charon may try to bring the tunnel up before the start counts as failed.
        double connectTimeout = 30;
        // How long a stop waits for the server's answer before charon drops the SA anyway.
        double terminateTimeout = 3;
        // Pause before the first on-demand restart; it doubles up to `restartDelayMax`.
        double restartDelay = 1;
        double restartDelayMax = 60;
        // Pause between attempts to reach charon again after it went away.
        double reconnectInterval = 2;
        // Listen to logind for sleep; tests inject `prepareForSleep` instead.
        bool watchSleep = true;
        // Null: the shared scheduler.
        Scheduler *scheduler = nullptr;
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
    // Whether the last attempt to reach charon succeeded.
    bool isCharonReachable() const { return m_link == Link::open; }

    // The profile file's default place.
    static QString defaultProfilePath();
    static QString defaultConnectionName();

private:
    enum class Link { unknown, opening, open, unreachable };

    void openLink(std::function<void()> done);
    void linkOpened();
    void linkFailed(const QString &reason);
    void scheduleReconnect();
    void refreshStatus(std::function<void()> done);
    void listSas(std::function<void(std::vector<ViciMessage> sas, QString error)> done);
    void onEvent(const QByteArray &name, const ViciMessage &message);
    void onLinkClosed(const QString &reason);
    void loadTrustedCas();

    void beginAttempt();
    void initiate(unsigned attempt);
    void attemptFailed(unsigned attempt, const QString &reason);
    void attemptConnected(unsigned attempt);
    void tunnelDropped(const QString &reason);
    void terminateLeftovers();
    void requestStop(bool keepOnDemand);
    void stopFinished();
    void scheduleRestart();
    void cancelRestart();
    void unloadSecret();
    SystemVpnStatus idleStatus() const;
    bool onDemandActive() const;

    std::optional<ViciMessage> connectionMessage(const SystemVpnProfile &profile,
                                                 QString *error) const;
    std::optional<SystemVpnProfile> readProfileFile(QString *error) const;
    Scheduler &scheduler() const;

    Options m_options;
    std::optional<SystemVpnProfile> m_saved;
    ViciConnection m_control;
    std::unique_ptr<ViciConnection> m_initiator;
    Link m_link = Link::unknown;
    std::vector<std::function<void()>> m_linkWaiters;
    bool m_casLoaded = false;

    unsigned m_attemptCounter = 0;
    unsigned m_activeAttempt = 0;     // 0: none running
    unsigned m_initiatedAttempt = 0;  // the latest attempt whose initiate went out
    bool m_attemptConnected = false;
    bool m_stopping = false;
    bool m_startAfterStop = false;
    bool m_restartWanted = false;  // on-demand: bring the tunnel back after a drop
    bool m_sleeping = false;
    bool m_resumeAfterWake = false;
    double m_nextRestartDelay = 0;
    std::shared_ptr<Timer> m_restartTimer;
    std::shared_ptr<Timer> m_reconnectTimer;

    int m_listsPending = 0;
    std::vector<ViciMessage> m_collectedSas;

    std::unique_ptr<LogindSleepWatcher> m_sleepWatcher;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
