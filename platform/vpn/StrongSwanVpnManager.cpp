#include "platform/vpn/StrongSwanVpnManager.h"

#include "platform/bundle/Bundle.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/desktop/LogindSleepWatcher.h"
#include "platform/log/Log.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/Scheduler.h"
#include "platform/secretstore/SecretStore.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>
#include <algorithm>

static const Log strongSwanVpnManagerLog("StrongSwanVpnManager");

namespace {

using State = StrongSwanVpnManager::TunnelState;

const char *const kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";

StrongSwanVpnManager::Options withDefaults(StrongSwanVpnManager::Options options) {
    if (options.viciSocket.isEmpty()) {
        options.viciSocket = DeploymentSettings::shared().strongSwanViciSocket;
    }
    if (options.profilePath.isEmpty()) {
        options.profilePath = StrongSwanVpnManager::defaultProfilePath();
    }
    if (options.connectionName.isEmpty()) {
        options.connectionName = StrongSwanVpnManager::defaultConnectionName();
    }
    if (options.trustedCaFiles.isEmpty()) {
        options.trustedCaFiles = StrongSwanVpnManager::defaultTrustedCaFiles();
    }
    if (!options.passwordResolver) {
        options.passwordResolver = [](const QByteArray &reference,
                                      QString *error) -> std::optional<QByteArray> {
            SecretPasswordLookup lookup = SecretStore::shared().password(reference);
            if (!lookup.outcome.succeeded()) {
                *error = SecretStore::errorMessage(lookup.outcome);
                return std::nullopt;
            }
            return lookup.password;
        };
    }
    return options;
}

// The names ("connection/child") of the policies a list-policies answered.
QStringList policyNames(const VpnResult<std::vector<ViciMessage>> &policies) {
    QStringList names;
    if (!policies) return names;
    for (const ViciMessage &event : *policies) {
        for (const auto &entry : event.entries()) {
            if (entry.section) names << QString::fromUtf8(entry.name);
        }
    }
    return names;
}

KillSwitch::Options killSwitchOptions(const StrongSwanVpnManager::Options &options) {
    KillSwitch::Options block;
    block.networkNamespace = options.networkNamespace;
    block.watchInterval = options.watchInterval;
    block.retryDelay = options.restartDelay;
    block.retryDelayMax = options.restartDelayMax;
    block.scheduler = options.scheduler;
    return block;
}

CharonLink::Options linkOptions(const StrongSwanVpnManager::Options &options) {
    CharonLink::Options link;
    link.socketPath = options.viciSocket;
    link.trustedCaFiles = options.trustedCaFiles;
    link.reconnectInterval = options.reconnectInterval;
    link.requestTimeout = options.requestTimeout;
    link.scheduler = options.scheduler;
    return link;
}

}  // namespace

QString tunnelStateName(StrongSwanVpnManager::TunnelState state) {
    switch (state) {
        case State::idle:
            return QStringLiteral("idle");
        case State::loading:
            return QStringLiteral("loading");
        case State::initiating:
            return QStringLiteral("initiating");
        case State::connected:
            return QStringLiteral("connected");
        case State::disconnecting:
            return QStringLiteral("disconnecting");
        case State::reconnecting:
            return QStringLiteral("reconnecting");
        case State::sleepStopping:
            return QStringLiteral("sleepStopping");
        case State::restartPending:
            return QStringLiteral("restartPending");
        case State::suspended:
            return QStringLiteral("suspended");
    }
    return QStringLiteral("idle");
}

StrongSwanVpnManager::StrongSwanVpnManager() : StrongSwanVpnManager(Options{}) {}

StrongSwanVpnManager::StrongSwanVpnManager(Options options)
    : m_options(withDefaults(std::move(options))),
      m_store(m_options.profilePath),
      m_builder(m_options.connectionName),
      m_link(linkOptions(m_options)),
      m_killSwitch(m_link, m_builder, killSwitchOptions(m_options)) {
    m_nextRestartDelay = m_options.restartDelay;
    m_killSwitch.setExpectation([this] {
        return KillSwitch::Expectation{m_blockWanted && onDemandActive(),
                                       m_state == State::connected};
    });
    m_killSwitch.setChangeHandler([this] { postBlockingChange(); });
    m_link.setOpenedHandler([this](std::function<void()> ready) { linkOpened(std::move(ready)); });
    m_link.setLostHandler([this](const QString &reason) { linkLost(reason); });
    m_link.setEventHandler(
        [this](const QByteArray &name, const ViciMessage &message) { onEvent(name, message); });
    if (m_options.sleepWatcher) {
        m_sleep = m_options.sleepWatcher;
        m_sleepConnection = QObject::connect(m_sleep, &LogindSleepWatcher::sleepingChanged,
                                             [this](bool sleeping) { prepareForSleep(sleeping); });
    } else if (m_options.watchSleep) {
        LogindSleepWatcher::Options sleep;
        sleep.delayMax = m_options.sleepDelayMax;
        sleep.scheduler = m_options.scheduler;
        m_sleepWatcher = std::make_unique<LogindSleepWatcher>(
            [this](bool sleeping) { prepareForSleep(sleeping); }, sleep);
        m_sleep = m_sleepWatcher.get();
    }
}

StrongSwanVpnManager::~StrongSwanVpnManager() {
    *m_alive = false;
    QObject::disconnect(m_sleepConnection);
    cancelRestart();
}

QString StrongSwanVpnManager::defaultProfilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quorlin/vpn-profile.json");
}

QString StrongSwanVpnManager::defaultConnectionName() {
    // One charon may serve several users of the machine: each gets its own connection.
    return Bundle::identifier() + QStringLiteral(".uid") + QString::number(::getuid());
}

QStringList StrongSwanVpnManager::defaultTrustedCaFiles() {
    const DeploymentSettings &settings = DeploymentSettings::shared();
    QStringList files;
    for (const QString &file : settings.vpnServerCaFiles.split(QLatin1Char(','))) {
        if (!file.trimmed().isEmpty()) files << file.trimmed();
    }
    // Every CA loaded is one more certificate request in each IKE_AUTH: the whole system
    // store only when the deployment names no CA of its servers.
    if (files.isEmpty() && QFileInfo::exists(QString::fromLatin1(kSystemCaBundle))) {
        files << QString::fromLatin1(kSystemCaBundle);
    }
    if (!settings.extraTrustedCaFile.isEmpty()) files << settings.extraTrustedCaFile;
    return files;
}

Scheduler &StrongSwanVpnManager::scheduler() const {
    return m_options.scheduler ? *m_options.scheduler : Scheduler::shared();
}

void StrongSwanVpnManager::setState(TunnelState state, const QString &why) {
    if (state == m_state) return;
    strongSwanVpnManagerLog.info(QStringLiteral("tunnel %1 -> %2: %3")
                                     .arg(tunnelStateName(m_state), tunnelStateName(state), why));
    m_state = state;
}

bool StrongSwanVpnManager::isCurrent(unsigned id, std::initializer_list<TunnelState> states) const {
    return id == m_attempt.id && std::find(states.begin(), states.end(), m_state) != states.end();
}

// --- preferences --------------------------------------------------------------------------

void StrongSwanVpnManager::loadFromPreferences(Completion completion) {
    strongSwanVpnManagerLog.trace();
    const auto stored = m_store.load();
    if (!stored) {
        // A damaged file must not block connecting for good: it reads as no profile, and
        // the next save replaces it.
        strongSwanVpnManagerLog.error(QStringLiteral("the stored VPN profile %1 cannot be read: %2")
                                          .arg(m_store.path(), stored.error().detail));
    }
    m_saved = stored.valueOr(std::nullopt);
    m_profile = m_saved.value_or(SystemVpnProfile{});
    m_link.open([this, completion = std::move(completion)](const VpnResult<> &) {
        if (m_state == State::idle || m_state == State::restartPending ||
            m_state == State::suspended) {
            setStatus(idleStatus());
        }
        completion(std::nullopt);
    });
}

void StrongSwanVpnManager::saveToPreferences(Completion completion) {
    strongSwanVpnManagerLog.trace();
    if (!m_profile.protocolConfiguration) {
        MainQueue::async([completion = std::move(completion)] {
            completion(SystemVpnError{SystemVpnErrorCode::configurationInvalid,
                                      QStringLiteral("The profile has no IKEv2 settings.")});
        });
        return;
    }
    // The saved profile is what a start uses from now on, while the disk catches up.
    m_saved = m_profile;
    savedProfileChanged();
    m_store.save(m_profile, [this, alive = std::weak_ptr<bool>(m_alive),
                             completion = std::move(completion)](VpnResult<> written) {
        if (!alive.lock()) return;
        if (written) {
            completion(std::nullopt);
            return;
        }
        const QString detail = m_store.path() + QStringLiteral(": ") + written.error().detail;
        strongSwanVpnManagerLog.error(QStringLiteral("the VPN profile cannot be saved: ") + detail);
        // The file keeps the profile it had, and so does the tunnel from its next start on.
        m_saved = m_store.load().valueOr(std::nullopt);
        savedProfileChanged();
        completion(SystemVpnError{SystemVpnErrorCode::configurationReadWriteFailed, detail});
    });
}

void StrongSwanVpnManager::savedProfileChanged() {
    if (!onDemandActive()) {
        m_attempt.origin = Origin::request;
        m_nextOrigin = Origin::request;
        m_blockWanted = false;
        if (m_state == State::restartPending || m_state == State::suspended) {
            cancelRestart();
            setState(State::idle, QStringLiteral("on demand switched off"));
        }
        // A running tunnel keeps it beneath until its stop.
        if (m_state == State::idle) m_killSwitch.release();
    }
    if (m_state == State::idle && m_link.isOpen()) setStatus(idleStatus());
}

void StrongSwanVpnManager::removeFromPreferences(Completion completion) {
    strongSwanVpnManagerLog.trace();
    // Nothing is left to reconnect: the kill switch goes with the tunnel.
    m_blockWanted = false;
    requestStop(false);
    m_store.remove([this, alive = std::weak_ptr<bool>(m_alive),
                    completion = std::move(completion)](VpnResult<> removed) {
        if (!alive.lock()) return;
        if (!removed) {
            const QString detail = m_store.path() + QStringLiteral(": ") + removed.error().detail;
            strongSwanVpnManagerLog.error(QStringLiteral("the VPN profile cannot be removed: ") +
                                          detail);
            completion(SystemVpnError{SystemVpnErrorCode::configurationReadWriteFailed, detail});
            return;
        }
        m_saved.reset();
        m_profile = SystemVpnProfile{};
        m_link.send("unload-conn", m_builder.unloadConnection());
        unloadSecret();
        unloadIpv6Block();
        if (m_state == State::idle) setStatus(idleStatus());
        completion(std::nullopt);
    });
}

// --- charon -------------------------------------------------------------------------------

void StrongSwanVpnManager::linkOpened(std::function<void()> ready) {
    auto userspaceIpsec = std::make_shared<bool>(false);
    m_link.request("stats", {}, [userspaceIpsec](VpnResult<ViciMessage> response) {
        if (!response) return;
        *userspaceIpsec = response->list("plugins").contains("kernel-libipsec");
        strongSwanVpnManagerLog.info(*userspaceIpsec ? QStringLiteral("charon runs userspace IPsec")
                                                     : QStringLiteral("charon runs kernel IPsec"));
    });
    // What charon holds of ours, before anything is loaded again.
    auto present = std::make_shared<QStringList>();
    m_link.listPolicies(ViciMessage().add("drop", true).add("pass", true),
                        [present](const VpnResult<std::vector<ViciMessage>> &policies) {
                            *present = policyNames(policies);
                        });
    // The status first: the CAs are only needed by a start.
    m_link.listSas(m_builder.listSas(), [this, present, userspaceIpsec, ready = std::move(ready)](
                                            VpnResult<std::vector<ViciMessage>> sas) {
        m_killSwitch.adopt(*present, *userspaceIpsec);
        // A charon that came back (restarted, or its tunnel device gone) holds nothing of
        // ours: a block that is wanted goes in before anything else, whatever happens to
        // the tunnel's start, a password that can't be read included.
        if (m_blockWanted && onDemandActive()) engageBlock();
        if (sas) adoptRunningTunnel(*sas);
        if (m_state == State::idle || m_state == State::restartPending ||
            m_state == State::suspended) {
            // A tunnel that ended while the program wasn't running left its IPv6 block
            // behind, and a program that ended without a stop its kill switch: charon's word
            // (no tunnel of ours) counts over the stored profile's.
            if (sas) unloadIpv6Block();
            if (sas && !m_blockWanted && m_killSwitch.isLoaded()) {
                strongSwanVpnManagerLog.info(
                    QStringLiteral("taking out the kill switch left in charon"));
                m_killSwitch.release();
            }
            setStatus(idleStatus());
        }
        ready();
        if (m_state == State::restartPending && !m_asleep && onDemandActive()) {
            strongSwanVpnManagerLog.info(QStringLiteral("on demand: starting the tunnel again"));
            beginAttempt(Origin::onDemand);
        }
        m_killSwitch.startWatching();
    });
    m_link.loadTrustedCas();
}

void StrongSwanVpnManager::adoptRunningTunnel(const std::vector<ViciMessage> &sas) {
    static const std::vector<ViciMessage::Entry> kNoEntries;
    if (m_state != State::idle && m_state != State::restartPending) return;
    for (const ViciMessage &event : sas) {
        const ViciMessage *sa = event.section(m_options.connectionName.toUtf8());
        if (!sa || sa->text("state") != QLatin1String("ESTABLISHED")) continue;
        const ViciMessage *children = sa->section("child-sas");
        bool installed = false;
        for (const auto &child : children ? children->entries() : kNoEntries) {
            installed = installed || (child.section && child.section->text("state") == "INSTALLED");
        }
        if (!installed) continue;
        cancelRestart();
        m_attempt = {++m_attemptCounter, Origin::request, m_saved.value_or(SystemVpnProfile{})};
        setState(State::connected, QStringLiteral("charon runs a tunnel of ours"));
        setStatus(SystemVpnStatus::connected,
                  QDateTime::currentDateTimeUtc().addSecs(-sa->integer("established").value_or(0)));
        m_blockWanted = onDemandActive();
        if (m_blockWanted) engageBlock();
        return;
    }
}

void StrongSwanVpnManager::linkLost(const QString &) {
    // A charon that ended took its policies along (userspace IPsec) or may have (a crash):
    // the block is not claimed until charon lists it again.
    m_killSwitch.linkLost();
    switch (m_state) {
        case State::loading:
        case State::initiating:
        case State::connected: {
            const bool wanted = m_state == State::connected ? onDemandActive() && !m_asleep
                                                            : m_attempt.origin == Origin::onDemand;
            // Without charon the restart waits until charon answers again.
            setState(wanted ? State::restartPending : State::idle,
                     QStringLiteral("charon went away"));
            break;
        }
        case State::disconnecting:
        case State::reconnecting:
        case State::sleepStopping:
            // The stop's own request fails with the link and finishes it.
            return;
        case State::idle:
        case State::restartPending:
        case State::suspended:
            break;
    }
    setStatus(SystemVpnStatus::invalid);
}

void StrongSwanVpnManager::onEvent(const QByteArray &name, const ViciMessage &message) {
    // An attempt's SA exists only once its initiate went out; events before that are of an
    // earlier SA, whose end is always delivered before the answer to its terminate, and
    // every new attempt's commands queue behind that terminate.
    const ViciMessage *sa = message.section(m_options.connectionName.toUtf8());
    if (!sa || (m_state != State::initiating && m_state != State::connected)) return;
    const bool up = message.flag("up");
    if (name == "child-updown" && up) {
        attemptConnected(m_attempt.id, sa->integer("established"));
        return;
    }
    if (up) return;
    const QString reason =
        QStringLiteral("%1 down, IKE state %2").arg(QString::fromUtf8(name), sa->text("state"));
    if (m_state == State::connected) {
        tunnelDropped(reason);
    } else {
        attemptFailed(m_attempt.id, reason);
    }
}

// --- tunnel -------------------------------------------------------------------------------

std::optional<SystemVpnError> StrongSwanVpnManager::startVpnTunnel() {
    strongSwanVpnManagerLog.trace();
    if (!m_saved || !m_saved->protocolConfiguration) {
        return SystemVpnError{SystemVpnErrorCode::configurationInvalid,
                              QStringLiteral("No VPN profile is stored.")};
    }
    if (!m_saved->isEnabled) return SystemVpnError{SystemVpnErrorCode::configurationDisabled, {}};
    // A charon that went away may be back (restarted) before the next scheduled attempt.
    if (m_link.state() == CharonLink::State::unreachable) {
        const VpnResult<> reached = m_link.reopenNow([](const VpnResult<> &) {});
        if (!reached) {
            strongSwanVpnManagerLog.error(QStringLiteral("the VPN tunnel cannot be started: ") +
                                          reached.error().detail);
            return reached.error();
        }
    }
    m_nextRestartDelay = m_options.restartDelay;
    cancelRestart();
    m_blockWanted = onDemandActive();
    switch (m_state) {
        case State::disconnecting:
        case State::sleepStopping:
            m_nextOrigin = Origin::request;
            setState(State::reconnecting, QStringLiteral("start asked while stopping"));
            break;
        case State::loading:
        case State::initiating:
        case State::connected:
            m_attempt.origin = Origin::request;
            break;
        case State::reconnecting:
            m_nextOrigin = Origin::request;
            break;
        case State::idle:
        case State::restartPending:
        case State::suspended:
            beginAttempt(Origin::request);
            break;
    }
    return std::nullopt;
}

void StrongSwanVpnManager::stopVpnTunnel() {
    strongSwanVpnManagerLog.trace();
    // The user's stop: the internet comes back once the tunnel is gone.
    m_blockWanted = false;
    requestStop(false);
}

void StrongSwanVpnManager::beginAttempt(Origin origin) {
    cancelRestart();
    if (!m_saved || !m_saved->protocolConfiguration) {
        setState(State::idle, QStringLiteral("no profile to start"));
        return;
    }
    // The attempt keeps the profile it started with: a save meanwhile is for the next one.
    m_attempt = {++m_attemptCounter, origin, *m_saved};
    setState(State::loading, origin == Origin::onDemand ? QStringLiteral("on demand")
                                                        : QStringLiteral("start asked"));
    setStatus(SystemVpnStatus::connecting);
    const unsigned id = m_attempt.id;
    m_link.open([this, id](const VpnResult<> &) {
        if (!isCurrent(id, {State::loading})) return;
        if (!m_link.isOpen()) {
            loadAttempt(id);
            return;
        }
        // Another user's block drops this tunnel's IKE too: the start ends at once and
        // says why, rather than when charon gives up.
        m_link.listPolicies(
            ViciMessage().add("drop", true),
            [this, id](const VpnResult<std::vector<ViciMessage>> &policies) {
                if (!isCurrent(id, {State::loading})) return;
                if (policies && m_killSwitch.findForeignBlock(policyNames(policies))) {
                    attemptFailed(id, QStringLiteral("another user's kill switch "
                                                     "holds this machine's traffic: ") +
                                          m_killSwitch.fault()->detail);
                    return;
                }
                loadAttempt(id);
            });
    });
}

void StrongSwanVpnManager::loadAttempt(unsigned id) {
    if (!isCurrent(id, {State::loading})) return;
    if (!m_link.isOpen()) {
        attemptFailed(id, QStringLiteral("charon's control socket %1 cannot be reached")
                              .arg(m_options.viciSocket));
        return;
    }
    // Before anything that may fail: the block holds while the attempt can't go on.
    m_blockWanted = m_blockWanted || onDemandActive();
    if (m_blockWanted) engageBlock();
    const auto connection = m_builder.connection(m_attempt.profile);
    if (!connection) {
        attemptFailed(id, connection.error().detail);
        return;
    }
    const VpnIkev2Protocol &ikev2 = *m_attempt.profile.protocolConfiguration;
    QString why;
    const std::optional<QByteArray> password =
        m_options.passwordResolver(ikev2.passwordReference, &why);
    if (!password) {
        attemptFailed(id, QStringLiteral("the password cannot be read: ") + why);
        return;
    }
    m_link.loadTrustedCas();
    // Before the tunnel's own connection: nothing IPv6 may pass beside the tunnel once it
    // is up, and a start that can't ensure that must not report connected.
    m_link.request("load-conn", m_builder.ipv6Block(), [this, id](VpnResult<ViciMessage> response) {
        const auto answer = viciCommandResult(std::move(response));
        if (answer) return;
        attemptFailed(id, QStringLiteral("charon refused to block IPv6: ") + answer.error().detail);
    });
    // The password goes to charon in memory only, and is unloaded again once the tunnel is
    // up or has failed.
    m_link.request("load-shared", m_builder.secret(ikev2.username, *password),
                   [this, id](VpnResult<ViciMessage> response) {
                       const auto answer = viciCommandResult(std::move(response));
                       if (answer) return;
                       attemptFailed(id, QStringLiteral("charon refused the password: ") +
                                             answer.error().detail);
                   });
    m_link.request("load-conn", *connection, [this, id](VpnResult<ViciMessage> response) {
        if (!isCurrent(id, {State::loading})) return;
        const auto answer = viciCommandResult(std::move(response));
        if (!answer) {
            attemptFailed(id,
                          QStringLiteral("charon refused the profile: ") + answer.error().detail);
            return;
        }
        initiate(id);
    });
}

void StrongSwanVpnManager::initiate(unsigned id) {
    setState(State::initiating, QStringLiteral("profile loaded"));
    m_link.initiate(m_builder.initiate(m_options.connectTimeout), m_options.connectTimeout,
                    [this, id](VpnResult<ViciMessage> response) {
                        if (!isCurrent(id, {State::initiating, State::connected})) return;
                        const auto answer = viciCommandResult(std::move(response));
                        if (!answer) {
                            if (m_state == State::initiating)
                                attemptFailed(id, answer.error().detail);
                            return;
                        }
                        attemptConnected(id, std::nullopt);
                    });
}

void StrongSwanVpnManager::attemptConnected(unsigned id, std::optional<qint64> established) {
    if (!isCurrent(id, {State::initiating})) return;
    setState(State::connected, QStringLiteral("child SA installed"));
    m_nextRestartDelay = m_options.restartDelay;
    // The news first; the password's unload is cleanup that nobody waits for.
    setStatus(SystemVpnStatus::connected,
              QDateTime::currentDateTimeUtc().addSecs(-established.value_or(0)));
    unloadSecret();
}

void StrongSwanVpnManager::attemptFailed(unsigned id, const QString &reason) {
    if (!isCurrent(id, {State::loading, State::initiating})) return;
    strongSwanVpnManagerLog.error(QStringLiteral("the VPN tunnel could not be started: ") + reason);
    m_link.cancelInitiate();
    terminateLeftovers();
    unloadSecret();
    unloadIpv6Block();
    if (!m_blockWanted) m_killSwitch.release();
    // While the kill switch holds the traffic, "the system will try to reconnect" holds too,
    // whoever started the attempt: a start of the caller's replaces the planned one.
    const bool retry = m_attempt.origin == Origin::onDemand || m_blockWanted;
    if (retry && onDemandActive() && !m_asleep) {
        setState(State::restartPending, QStringLiteral("the on-demand start failed"));
        scheduleRestart();
    } else {
        setState(State::idle, QStringLiteral("the start failed"));
    }
    setStatus(idleStatus());
}

void StrongSwanVpnManager::tunnelDropped(const QString &reason) {
    strongSwanVpnManagerLog.warning(QStringLiteral("the VPN tunnel dropped: ") + reason);
    // Ahead of the leftovers' terminate, which may wait out charon's time-out: with the
    // tunnel gone there is nothing left to guard, and IPv6 works again at once. The kill
    // switch, where wanted, holds IPv6 with the same selectors.
    unloadIpv6Block();
    terminateLeftovers();
    unloadSecret();
    // Loaded already, unless charon refused it: then now rather than never.
    if (m_blockWanted && onDemandActive()) {
        engageBlock();
    } else {
        m_killSwitch.release();
    }
    if (onDemandActive() && !m_asleep) {
        setState(State::restartPending, QStringLiteral("dropped"));
        m_nextRestartDelay = m_options.restartDelay;
        scheduleRestart();
    } else if (onDemandActive()) {
        setState(State::suspended, QStringLiteral("dropped while asleep"));
    } else {
        setState(State::idle, QStringLiteral("dropped"));
    }
    setStatus(idleStatus());
}

void StrongSwanVpnManager::terminateLeftovers() {
    // A half-open SA would go on retrying, an IKE SA without its child would linger. The
    // answer comes once they are gone, so their events are all delivered before anything
    // queued after it.
    if (!m_link.isOpen()) return;
    m_link.request(
        "terminate", m_builder.terminate(m_options.terminateTimeout),
        [](const VpnResult<ViciMessage> &) {}, m_options.terminateTimeout);
}

void StrongSwanVpnManager::requestStop(bool forSleep) {
    cancelRestart();
    switch (m_state) {
        case State::loading:
        case State::initiating:
        case State::connected:
            break;
        case State::reconnecting:
        case State::sleepStopping:
        case State::disconnecting:
            setState(forSleep ? State::sleepStopping : State::disconnecting,
                     forSleep ? QStringLiteral("sleep") : QStringLiteral("stop asked"));
            return;
        case State::restartPending:
        case State::suspended:
            setState(forSleep ? State::suspended : State::idle,
                     forSleep ? QStringLiteral("sleep") : QStringLiteral("stop asked"));
            if (!m_blockWanted) m_killSwitch.release();
            return;
        case State::idle:
            if (!m_blockWanted) m_killSwitch.release();
            return;
    }
    setState(forSleep ? State::sleepStopping : State::disconnecting,
             forSleep ? QStringLiteral("sleep") : QStringLiteral("stop asked"));
    setStatus(SystemVpnStatus::disconnecting);
    m_link.request(
        "terminate", m_builder.terminate(m_options.terminateTimeout),
        [this](const VpnResult<ViciMessage> &) { stopFinished(); }, m_options.terminateTimeout);
}

void StrongSwanVpnManager::stopFinished() {
    m_link.cancelInitiate();
    unloadSecret();
    // "Disconnected" promises that IPv6 works again, so the block's unload is answered
    // first: a program that quits right after the news can't leave IPv6 blocked behind it.
    if (!m_link.isOpen()) {
        stopSettled();
        return;
    }
    m_link.request("unload-conn", m_builder.unloadIpv6Block(),
                   [this](VpnResult<ViciMessage> response) {
                       const auto answer = viciCommandResult(std::move(response));
                       // Also when none was loaded: a stop during the load.
                       if (!answer)
                           strongSwanVpnManagerLog.debug(QStringLiteral("unload-conn: ") +
                                                         answer.error().detail);
                       // A start that follows keeps the kill switch: the next tunnel's
                       // policies go in above it.
                       if (m_state == State::reconnecting || m_blockWanted) {
                           stopSettled();
                       } else {
                           m_killSwitch.release([this] { stopSettled(); });
                       }
                   });
}

void StrongSwanVpnManager::stopSettled() {
    const TunnelState was = m_state;
    if (was == State::sleepStopping && onDemandActive() && m_asleep) {
        setState(State::suspended, QStringLiteral("stopped for sleep"));
    } else {
        setState(State::idle, QStringLiteral("stopped"));
    }
    setStatus(idleStatus());
    if (was == State::sleepStopping) sleepWorkDone();
    if (was == State::reconnecting) beginAttempt(m_nextOrigin);
}

void StrongSwanVpnManager::prepareForSleep(bool sleeping) {
    if (sleeping) {
        if (m_asleep) return;
        m_asleep = true;
        const bool disconnect = m_saved && m_saved->protocolConfiguration &&
                                m_saved->protocolConfiguration->disconnectOnSleep;
        if (disconnect && m_state != State::idle) {
            strongSwanVpnManagerLog.info(QStringLiteral("disconnecting the VPN tunnel for sleep"));
            requestStop(true);
        }
        if (m_state != State::sleepStopping) sleepWorkDone();
        return;
    }
    if (!m_asleep) return;
    m_asleep = false;
    if (!onDemandActive()) {
        if (m_state == State::suspended) setState(State::idle, QStringLiteral("woke up"));
        if (m_state == State::sleepStopping)
            setState(State::disconnecting, QStringLiteral("woke up"));
        return;
    }
    m_nextRestartDelay = m_options.restartDelay;
    if (m_state == State::sleepStopping) {
        strongSwanVpnManagerLog.info(
            QStringLiteral("on demand: starting the VPN tunnel again after sleep"));
        m_nextOrigin = Origin::onDemand;
        setState(State::reconnecting, QStringLiteral("woke up"));
    } else if (m_state == State::suspended) {
        strongSwanVpnManagerLog.info(
            QStringLiteral("on demand: starting the VPN tunnel again after sleep"));
        if (m_link.isOpen()) {
            beginAttempt(Origin::onDemand);
        } else {
            setState(State::restartPending, QStringLiteral("woke up without charon"));
        }
    }
}

void StrongSwanVpnManager::sleepWorkDone() {
    if (m_sleep) m_sleep->sleepReady();
}

void StrongSwanVpnManager::scheduleRestart() {
    cancelRestart();
    const double delay = m_nextRestartDelay;
    m_nextRestartDelay = std::min(m_nextRestartDelay * 2, m_options.restartDelayMax);
    strongSwanVpnManagerLog.info(
        QStringLiteral("on demand: starting the tunnel again in %1 s").arg(delay));
    m_restartTimer = scheduler().scheduledTimer(
        delay, false, [this, alive = std::weak_ptr<bool>(m_alive)](Timer &) {
            if (!alive.lock()) return;
            m_restartTimer.reset();
            // Without charon the tunnel comes back once charon answers again.
            if (m_state != State::restartPending || !m_link.isOpen()) return;
            if (m_asleep) {
                setState(State::suspended, QStringLiteral("asleep"));
                return;
            }
            beginAttempt(Origin::onDemand);
        });
}

void StrongSwanVpnManager::cancelRestart() {
    if (m_restartTimer) m_restartTimer->invalidate();
    m_restartTimer.reset();
}

void StrongSwanVpnManager::unloadSecret() {
    m_link.send("unload-shared", m_builder.unloadSecret());
}

void StrongSwanVpnManager::unloadIpv6Block() {
    m_link.send("unload-conn", m_builder.unloadIpv6Block());
}

void StrongSwanVpnManager::engageBlock() {
    // Before the tunnel's own connection, so that its policies are there to fall back on
    // whenever the tunnel's go.
    m_killSwitch.engage(m_attempt.profile.protocolConfiguration
                            ? m_attempt.profile.protocolConfiguration->serverAddress
                        : m_saved && m_saved->protocolConfiguration
                            ? m_saved->protocolConfiguration->serverAddress
                            : QString());
}

SystemVpnStatus StrongSwanVpnManager::idleStatus() const {
    if (!m_link.isOpen() || !m_saved) return SystemVpnStatus::invalid;
    return SystemVpnStatus::disconnected;
}

bool StrongSwanVpnManager::onDemandActive() const {
    return m_saved && m_saved->protocolConfiguration && m_saved->isEnabled &&
           m_saved->isOnDemandEnabled;
}
