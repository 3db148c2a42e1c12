#include "platform/vpn/StrongSwanVpnManager.h"

#include "platform/bundle/Bundle.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/log/Log.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/Scheduler.h"
#include "platform/secretstore/SecretStore.h"
#include "platform/vpn/LogindSleepWatcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

static const Log logger("StrongSwanVpnManager");

namespace {

const char *const kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";

QByteArray encryptionName(VpnEncryptionAlgorithm algorithm) {
    switch (algorithm) {
        case VpnEncryptionAlgorithm::aes128:
            return "aes128";
        case VpnEncryptionAlgorithm::aes256:
            return "aes256";
        case VpnEncryptionAlgorithm::aes128gcm:
            return "aes128gcm16";
        case VpnEncryptionAlgorithm::aes256gcm:
            return "aes256gcm16";
    }
    return "aes256";
}

bool isAead(VpnEncryptionAlgorithm algorithm) {
    return algorithm == VpnEncryptionAlgorithm::aes128gcm ||
           algorithm == VpnEncryptionAlgorithm::aes256gcm;
}

QByteArray integrityName(VpnIntegrityAlgorithm algorithm) {
    switch (algorithm) {
        case VpnIntegrityAlgorithm::sha256:
            return "sha256";
        case VpnIntegrityAlgorithm::sha384:
            return "sha384";
        case VpnIntegrityAlgorithm::sha512:
            return "sha512";
    }
    return "sha256";
}

// A group left to the system gets a strong one: an elliptic curve first, and a 2048-bit
// MODP group for servers without it.
QList<QByteArray> groupNames(VpnDiffieHellmanGroup group) {
    switch (group) {
        case VpnDiffieHellmanGroup::automatic:
            return {"ecp256", "modp2048"};
        case VpnDiffieHellmanGroup::modp2048:
            return {"modp2048"};
        case VpnDiffieHellmanGroup::modp3072:
            return {"modp3072"};
        case VpnDiffieHellmanGroup::modp4096:
            return {"modp4096"};
        case VpnDiffieHellmanGroup::ecp256:
            return {"ecp256"};
        case VpnDiffieHellmanGroup::ecp384:
            return {"ecp384"};
    }
    return {"ecp256"};
}

QList<QByteArray> ikeProposals(const VpnSecurityAssociationParameters &p) {
    QList<QByteArray> out;
    const QByteArray integrity = isAead(p.encryptionAlgorithm)
                                     ? "prf" + integrityName(p.integrityAlgorithm)
                                     : integrityName(p.integrityAlgorithm);
    for (const QByteArray &group : groupNames(p.diffieHellmanGroup)) {
        out << encryptionName(p.encryptionAlgorithm) + '-' + integrity + '-' + group;
    }
    return out;
}

QList<QByteArray> espProposals(const VpnSecurityAssociationParameters &p, bool pfs) {
    QByteArray base = encryptionName(p.encryptionAlgorithm);
    if (!isAead(p.encryptionAlgorithm)) base += '-' + integrityName(p.integrityAlgorithm);
    if (!pfs) return {base};
    QList<QByteArray> out;
    for (const QByteArray &group : groupNames(p.diffieHellmanGroup)) out << base + '-' + group;
    return out;
}

std::optional<int> dpdSeconds(VpnDeadPeerDetectionRate rate) {
    switch (rate) {
        case VpnDeadPeerDetectionRate::none:
            return std::nullopt;
        case VpnDeadPeerDetectionRate::low:
            return 30 * 60;
        case VpnDeadPeerDetectionRate::medium:
            return 10 * 60;
        case VpnDeadPeerDetectionRate::high:
            return 60;
    }
    return std::nullopt;
}

QList<QByteArray> pemCertificates(const QByteArray &bundle) {
    static const QRegularExpression block(
        QStringLiteral("-----BEGIN CERTIFICATE-----[A-Za-z0-9+/=\\s]+-----END CERTIFICATE-----"));
    QList<QByteArray> out;
    auto matches = block.globalMatch(QString::fromLatin1(bundle));
    while (matches.hasNext()) out << matches.next().captured(0).toLatin1() + '\n';
    return out;
}

// Replaces the file in one step, readable by the user only: a reader (or a crash) sees the
// old or the new profile, never half of one. No fsync: connect writes the profile twice on
// its way to the tunnel and a sync costs several milliseconds each time, while a rename over
// the old file is flushed with it by the file system.
bool replaceFile(const QString &path, const QByteArray &bytes, QString *error) {
    QTemporaryFile temp(path + QStringLiteral(".XXXXXX"));  // made with mode 0600
    if (!temp.open() || temp.write(bytes) != bytes.size() || !temp.flush()) {
        *error = temp.errorString();
        return false;
    }
    if (::rename(QFile::encodeName(temp.fileName()).constData(),
                 QFile::encodeName(path).constData()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    temp.setAutoRemove(false);
    return true;
}

// charon answers most commands with success = yes, or no and a message.
QString commandError(const std::optional<ViciMessage> &response, const QString &error) {
    if (!response) return error;
    if (response->flag("success")) return {};
    const QString message = response->text("errmsg");
    return message.isEmpty() ? QStringLiteral("charon gave no reason") : message;
}

}  // namespace

StrongSwanVpnManager::StrongSwanVpnManager() : StrongSwanVpnManager(Options{}) {}

StrongSwanVpnManager::StrongSwanVpnManager(Options options)
    : m_options(std::move(options)),
      m_control(m_options.viciSocket.isEmpty() ? DeploymentSettings::shared().strongSwanViciSocket
                                               : m_options.viciSocket) {
    m_options.viciSocket = m_control.socketPath();
    if (m_options.profilePath.isEmpty()) m_options.profilePath = defaultProfilePath();
    if (m_options.connectionName.isEmpty()) m_options.connectionName = defaultConnectionName();
    if (m_options.trustedCaFiles.isEmpty()) {
        if (QFileInfo::exists(QString::fromLatin1(kSystemCaBundle))) {
            m_options.trustedCaFiles << QString::fromLatin1(kSystemCaBundle);
        }
        const QString extra = DeploymentSettings::shared().extraTrustedCaFile;
        if (!extra.isEmpty()) m_options.trustedCaFiles << extra;
    }
    if (!m_options.passwordResolver) {
        m_options.passwordResolver = [](const QByteArray &reference,
                                        QString *error) -> std::optional<QByteArray> {
            SecretPasswordLookup lookup = SecretStore::shared().password(reference);
            if (!lookup.outcome.succeeded()) {
                *error = SecretStore::errorMessage(lookup.outcome);
                return std::nullopt;
            }
            return lookup.password;
        };
    }
    m_nextRestartDelay = m_options.restartDelay;
    m_control.setEventHandler(
        [this](const QByteArray &name, const ViciMessage &message) { onEvent(name, message); });
    m_control.setClosedHandler([this](const QString &reason) { onLinkClosed(reason); });
    if (m_options.watchSleep) {
        m_sleepWatcher = std::make_unique<LogindSleepWatcher>(
            [this](bool sleeping) { prepareForSleep(sleeping); });
    }
}

StrongSwanVpnManager::~StrongSwanVpnManager() {
    *m_alive = false;
    if (m_restartTimer) m_restartTimer->invalidate();
    if (m_reconnectTimer) m_reconnectTimer->invalidate();
}

QString StrongSwanVpnManager::defaultProfilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quorlin/vpn-profile.json");
}

QString StrongSwanVpnManager::defaultConnectionName() {
    // One charon may serve several users of the machine: each gets its own connection.
    return Bundle::identifier() + QStringLiteral(".uid") + QString::number(::getuid());
}

Scheduler &StrongSwanVpnManager::scheduler() const {
    return m_options.scheduler ? *m_options.scheduler : Scheduler::shared();
}

// --- preferences --------------------------------------------------------------------------

std::optional<SystemVpnProfile> StrongSwanVpnManager::readProfileFile(QString *error) const {
    QFile file(m_options.profilePath);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    return SystemVpnProfile::fromJson(file.readAll(), error);
}

void StrongSwanVpnManager::loadFromPreferences(Completion completion) {
    logger.trace();
    QString error;
    m_saved = readProfileFile(&error);
    if (!error.isEmpty()) {
        // A damaged file must not block connecting for good: it reads as no profile, and
        // the next save replaces it.
        logger.error(QStringLiteral("the stored VPN profile %1 cannot be read: %2")
                         .arg(m_options.profilePath, error));
    }
    m_profile = m_saved.value_or(SystemVpnProfile{});
    openLink([this, completion = std::move(completion)] {
        if (!m_activeAttempt && !m_stopping) setStatus(idleStatus());
        completion(std::nullopt);
    });
}

void StrongSwanVpnManager::saveToPreferences(Completion completion) {
    logger.trace();
    auto finish = [completion = std::move(completion)](std::optional<SystemVpnError> error) {
        MainQueue::async([completion, error] { completion(error); });
    };
    if (!m_profile.protocolConfiguration) {
        finish(SystemVpnError{SystemVpnErrorCode::configurationInvalid,
                              QStringLiteral("The profile has no IKEv2 settings.")});
        return;
    }
    QDir().mkpath(QFileInfo(m_options.profilePath).absolutePath());
    QString problem;
    if (!replaceFile(m_options.profilePath, m_profile.toJson(), &problem)) {
        const QString detail = m_options.profilePath + QStringLiteral(": ") + problem;
        logger.error(QStringLiteral("the VPN profile cannot be saved: ") + detail);
        finish(SystemVpnError{SystemVpnErrorCode::configurationReadWriteFailed, detail});
        return;
    }
    m_saved = m_profile;
    if (!onDemandActive()) {
        m_restartWanted = false;
        cancelRestart();
    }
    if (!m_activeAttempt && !m_stopping && m_link == Link::open) setStatus(idleStatus());
    finish(std::nullopt);
}

void StrongSwanVpnManager::removeFromPreferences(Completion completion) {
    logger.trace();
    requestStop(false);
    std::optional<SystemVpnError> error;
    QFile file(m_options.profilePath);
    if (file.exists() && !file.remove()) {
        error = SystemVpnError{SystemVpnErrorCode::configurationReadWriteFailed,
                               m_options.profilePath + QStringLiteral(": ") + file.errorString()};
        logger.error(QStringLiteral("the VPN profile cannot be removed: ") + error->detail);
    } else {
        m_saved.reset();
        m_profile = SystemVpnProfile{};
        if (m_link == Link::open) {
            m_control.request("unload-conn", ViciMessage().add("name", m_options.connectionName),
                              [](std::optional<ViciMessage>, QString) {});
            unloadSecret();
        }
        if (!m_stopping) setStatus(idleStatus());
    }
    MainQueue::async([completion = std::move(completion), error] { completion(error); });
}

// --- charon link --------------------------------------------------------------------------

void StrongSwanVpnManager::openLink(std::function<void()> done) {
    m_linkWaiters.push_back(std::move(done));
    if (m_link == Link::opening) return;
    if (m_link == Link::open) {
        auto waiters = std::move(m_linkWaiters);
        m_linkWaiters.clear();
        MainQueue::async([alive = std::weak_ptr<bool>(m_alive), waiters] {
            if (!alive.lock()) return;
            for (const auto &waiter : waiters) waiter();
        });
        return;
    }
    m_link = Link::opening;
    // Events arrive on the command connection, in order with the answers: the down events
    // of a terminated tunnel always come before the answer to its terminate.
    const QList<QByteArray> events = {"ike-updown", "child-updown", "list-sa"};
    auto remaining = std::make_shared<int>(int(events.size()));
    auto failed = std::make_shared<bool>(false);
    for (const QByteArray &event : events) {
        m_control.registerEvent(event, [this, remaining, failed](QString error) {
            if (*failed) return;
            if (!error.isEmpty()) {
                *failed = true;
                linkFailed(error);
                return;
            }
            if (--*remaining == 0) linkOpened();
        });
    }
}

void StrongSwanVpnManager::linkOpened() {
    if (m_link != Link::open) {
        logger.info(QStringLiteral("connected to charon at %1").arg(m_options.viciSocket));
    }
    m_link = Link::open;
    if (m_reconnectTimer) m_reconnectTimer->invalidate();
    m_reconnectTimer.reset();
    // The status first: the CAs (the system's bundle is large) are only needed by a start.
    refreshStatus([this] {
        auto waiters = std::move(m_linkWaiters);
        m_linkWaiters.clear();
        for (const auto &waiter : waiters) waiter();
        if (m_restartWanted && onDemandActive() && !m_activeAttempt && !m_stopping && !m_sleeping) {
            logger.info(QStringLiteral("on demand: starting the tunnel again"));
            beginAttempt();
        }
    });
    loadTrustedCas();
}

void StrongSwanVpnManager::linkFailed(const QString &reason) {
    const bool wasReachable = m_link != Link::unreachable;
    m_link = Link::unreachable;
    m_casLoaded = false;
    m_control.close();
    if (wasReachable) {
        logger.warning(QStringLiteral("charon cannot be reached: %1").arg(reason));
    }
    if (m_activeAttempt && !m_stopping) {
        m_restartWanted = m_restartWanted || (m_attemptConnected && onDemandActive());
        m_activeAttempt = 0;
        m_attemptConnected = false;
    }
    if (!m_stopping) setStatus(SystemVpnStatus::invalid);
    auto waiters = std::move(m_linkWaiters);
    m_linkWaiters.clear();
    for (const auto &waiter : waiters) waiter();
    scheduleReconnect();
}

void StrongSwanVpnManager::onLinkClosed(const QString &reason) {
    if (m_link != Link::open) return;
    m_link = Link::opening;  // so linkFailed logs the loss
    m_linkWaiters.clear();
    linkFailed(reason);
}

void StrongSwanVpnManager::scheduleReconnect() {
    if (m_reconnectTimer && m_reconnectTimer->isValid()) return;
    m_reconnectTimer = scheduler().scheduledTimer(
        m_options.reconnectInterval, false, [this, alive = std::weak_ptr<bool>(m_alive)](Timer &) {
            if (!alive.lock()) return;
            m_reconnectTimer.reset();
            if (m_link != Link::unreachable) return;
            openLink([] {});
        });
}

void StrongSwanVpnManager::listSas(
    std::function<void(std::vector<ViciMessage> sas, QString error)> done) {
    ++m_listsPending;
    m_control.request("list-sas",
                      ViciMessage().add("ike", m_options.connectionName).add("noblock", true),
                      [this, done = std::move(done)](std::optional<ViciMessage>, QString error) {
                          // One request is answered at a time, so every list-sa event before
                          // this answer belongs to it.
                          std::vector<ViciMessage> sas;
                          sas.swap(m_collectedSas);
                          --m_listsPending;
                          done(std::move(sas), error);
                      });
}

void StrongSwanVpnManager::refreshStatus(std::function<void()> done) {
    static const std::vector<ViciMessage::Entry> kNoEntries;
    listSas([this, done = std::move(done)](std::vector<ViciMessage> sas, QString error) {
        if (error.isEmpty() && !m_activeAttempt && !m_stopping) {
            for (const ViciMessage &event : sas) {
                const ViciMessage *sa = event.section(m_options.connectionName.toUtf8());
                if (!sa || sa->text("state") != QLatin1String("ESTABLISHED")) continue;
                const ViciMessage *children = sa->section("child-sas");
                bool installed = false;
                for (const auto &child : children ? children->entries() : kNoEntries) {
                    installed =
                        installed || (child.section && child.section->text("state") == "INSTALLED");
                }
                if (!installed) continue;
                // A tunnel of ours that outlived an earlier run of the program.
                m_activeAttempt = ++m_attemptCounter;
                m_initiatedAttempt = m_activeAttempt;
                m_attemptConnected = true;
                setStatus(SystemVpnStatus::connected, QDateTime::currentDateTimeUtc().addSecs(
                                                          -sa->integer("established").value_or(0)));
                break;
            }
        }
        if (!m_activeAttempt && !m_stopping) setStatus(idleStatus());
        done();
    });
}

void StrongSwanVpnManager::loadTrustedCas() {
    if (m_casLoaded) return;
    m_casLoaded = true;
    int count = 0;
    for (const QString &path : m_options.trustedCaFiles) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            logger.warning(QStringLiteral("trusted CA file %1 cannot be read: %2")
                               .arg(path, file.errorString()));
            continue;
        }
        for (const QByteArray &pem : pemCertificates(file.readAll())) {
            ++count;
            m_control.request(
                "load-cert", ViciMessage().add("type", "X509").add("flag", "CA").add("data", pem),
                [path](std::optional<ViciMessage> response, QString error) {
                    const QString problem = commandError(response, error);
                    if (!problem.isEmpty()) {
                        logger.debug(
                            QStringLiteral("a CA of %1 was not loaded: %2").arg(path, problem));
                    }
                });
        }
    }
    logger.debug(QStringLiteral("loading %1 trusted CAs into charon").arg(count));
}

// --- events -------------------------------------------------------------------------------

void StrongSwanVpnManager::onEvent(const QByteArray &name, const ViciMessage &message) {
    if (name == "list-sa") {
        if (m_listsPending > 0) m_collectedSas.push_back(message);
        return;
    }
    // An attempt's SA exists only once its initiate went out; events before that are of an
    // earlier SA, whose end is always delivered before the answer to its terminate, and
    // every new attempt's commands queue behind that terminate.
    const ViciMessage *sa = message.section(m_options.connectionName.toUtf8());
    if (!sa || !m_activeAttempt || m_stopping || m_initiatedAttempt != m_activeAttempt) return;
    const bool up = message.flag("up");
    if (name == "child-updown" && up) {
        attemptConnected(m_activeAttempt);
        return;
    }
    if (up) return;
    const QString reason =
        QStringLiteral("%1 down, IKE state %2").arg(QString::fromUtf8(name), sa->text("state"));
    if (m_attemptConnected) {
        tunnelDropped(reason);
    } else {
        attemptFailed(m_activeAttempt, reason);
    }
}

// --- tunnel -------------------------------------------------------------------------------

std::optional<SystemVpnError> StrongSwanVpnManager::startVpnTunnel() {
    logger.trace();
    if (!m_saved || !m_saved->protocolConfiguration) {
        return SystemVpnError{SystemVpnErrorCode::configurationInvalid,
                              QStringLiteral("No VPN profile is stored.")};
    }
    if (!m_saved->isEnabled) return SystemVpnError{SystemVpnErrorCode::configurationDisabled, {}};
    if (m_link == Link::unreachable) {
        const QString detail = QStringLiteral("charon's control socket %1 cannot be reached.")
                                   .arg(m_options.viciSocket);
        logger.error(QStringLiteral("the VPN tunnel cannot be started: ") + detail);
        return SystemVpnError{SystemVpnErrorCode::connectionFailed, detail};
    }
    m_restartWanted = false;
    m_nextRestartDelay = m_options.restartDelay;
    cancelRestart();
    if (m_stopping) {
        m_startAfterStop = true;
        return std::nullopt;
    }
    if (m_activeAttempt) return std::nullopt;
    beginAttempt();
    return std::nullopt;
}

void StrongSwanVpnManager::stopVpnTunnel() {
    logger.trace();
    requestStop(false);
}

void StrongSwanVpnManager::beginAttempt() {
    cancelRestart();
    if (!m_saved || !m_saved->protocolConfiguration) return;
    const unsigned attempt = ++m_attemptCounter;
    m_activeAttempt = attempt;
    m_attemptConnected = false;
    setStatus(SystemVpnStatus::connecting);

    const SystemVpnProfile profile = *m_saved;
    openLink([this, attempt, profile] {
        if (attempt != m_activeAttempt || m_stopping) return;
        if (m_link != Link::open) {
            attemptFailed(attempt, QStringLiteral("charon's control socket %1 cannot be reached")
                                       .arg(m_options.viciSocket));
            return;
        }
        QString error;
        const auto connection = connectionMessage(profile, &error);
        if (!connection) {
            attemptFailed(attempt, error);
            return;
        }
        const VpnIkev2Protocol &ikev2 = *profile.protocolConfiguration;
        QString why;
        const std::optional<QByteArray> password =
            m_options.passwordResolver(ikev2.passwordReference, &why);
        if (!password) {
            attemptFailed(attempt, QStringLiteral("the password cannot be read: ") + why);
            return;
        }
        loadTrustedCas();
        // The password goes to charon in memory only, and is unloaded again once the tunnel
        // is up or has failed.
        ViciMessage secret;
        secret.add("id", m_options.connectionName + QStringLiteral("-eap"))
            .add("type", "EAP")
            .add("data", *password)
            .addList("owners", {ikev2.username.toUtf8()});
        m_control.request("load-shared", secret,
                          [this, attempt](std::optional<ViciMessage> response, QString error) {
                              const QString problem = commandError(response, error);
                              if (!problem.isEmpty()) {
                                  attemptFailed(
                                      attempt,
                                      QStringLiteral("charon refused the password: ") + problem);
                              }
                          });
        m_control.request("load-conn", *connection,
                          [this, attempt](std::optional<ViciMessage> response, QString error) {
                              if (attempt != m_activeAttempt || m_stopping) return;
                              const QString problem = commandError(response, error);
                              if (!problem.isEmpty()) {
                                  attemptFailed(
                                      attempt,
                                      QStringLiteral("charon refused the profile: ") + problem);
                                  return;
                              }
                              initiate(attempt);
                          });
    });
}

void StrongSwanVpnManager::initiate(unsigned attempt) {
    // initiate answers only when charon is done trying; on a connection of its own it leaves
    // the command connection free for a stop meanwhile.
    m_initiator = std::make_unique<ViciConnection>(m_options.viciSocket);
    m_initiatedAttempt = attempt;
    const QByteArray name = m_options.connectionName.toUtf8();
    ViciMessage request;
    request.add("child", name)
        .add("ike", name)
        .add("timeout", (long long)(m_options.connectTimeout * 1000))
        .add("init-limits", false);
    m_initiator->request("initiate", request,
                         [this, attempt](std::optional<ViciMessage> response, QString error) {
                             if (attempt != m_activeAttempt || m_stopping) return;
                             const QString problem = commandError(response, error);
                             if (!problem.isEmpty()) {
                                 attemptFailed(attempt, problem);
                                 return;
                             }
                             attemptConnected(attempt);
                         });
}

void StrongSwanVpnManager::attemptConnected(unsigned attempt) {
    if (attempt != m_activeAttempt || m_attemptConnected || m_stopping) return;
    m_attemptConnected = true;
    unloadSecret();
    listSas([this, attempt](std::vector<ViciMessage> sas, QString) {
        if (attempt != m_activeAttempt || m_stopping) return;
        QDateTime date = QDateTime::currentDateTimeUtc();
        for (const ViciMessage &event : sas) {
            const ViciMessage *sa = event.section(m_options.connectionName.toUtf8());
            if (sa && sa->integer("established")) {
                date = date.addSecs(-*sa->integer("established"));
                break;
            }
        }
        m_restartWanted = false;
        m_nextRestartDelay = m_options.restartDelay;
        setStatus(SystemVpnStatus::connected, date);
    });
}

void StrongSwanVpnManager::attemptFailed(unsigned attempt, const QString &reason) {
    if (attempt != m_activeAttempt || m_stopping) return;
    logger.error(QStringLiteral("the VPN tunnel could not be started: ") + reason);
    m_activeAttempt = 0;
    m_attemptConnected = false;
    terminateLeftovers();
    unloadSecret();
    setStatus(idleStatus());
    if (m_restartWanted) scheduleRestart();
}

void StrongSwanVpnManager::tunnelDropped(const QString &reason) {
    logger.warning(QStringLiteral("the VPN tunnel dropped: ") + reason);
    m_activeAttempt = 0;
    m_attemptConnected = false;
    terminateLeftovers();
    unloadSecret();
    setStatus(idleStatus());
    if (onDemandActive() && !m_sleeping) {
        m_restartWanted = true;
        m_nextRestartDelay = m_options.restartDelay;
        scheduleRestart();
    }
}

void StrongSwanVpnManager::terminateLeftovers() {
    if (m_link != Link::open) return;
    // A half-open SA would go on retrying, an IKE SA without its child would linger. The
    // answer comes once they are gone, so their events are all delivered before anything
    // queued after it.
    m_control.request("terminate",
                      ViciMessage()
                          .add("ike", m_options.connectionName)
                          .add("force", true)
                          .add("timeout", (long long)(m_options.terminateTimeout * 1000)),
                      [](std::optional<ViciMessage>, QString) {});
}

void StrongSwanVpnManager::requestStop(bool keepOnDemand) {
    cancelRestart();
    if (!keepOnDemand) m_restartWanted = false;
    m_startAfterStop = false;
    if (!m_activeAttempt || m_stopping) return;
    m_stopping = true;
    setStatus(SystemVpnStatus::disconnecting);
    ViciMessage request;
    request.add("ike", m_options.connectionName)
        .add("force", true)
        .add("timeout", (long long)(m_options.terminateTimeout * 1000));
    m_control.request("terminate", request,
                      [this](std::optional<ViciMessage>, QString) { stopFinished(); });
}

void StrongSwanVpnManager::stopFinished() {
    m_stopping = false;
    m_activeAttempt = 0;
    m_attemptConnected = false;
    m_initiator.reset();
    unloadSecret();
    setStatus(idleStatus());
    if (m_startAfterStop) {
        m_startAfterStop = false;
        beginAttempt();
    }
}

void StrongSwanVpnManager::prepareForSleep(bool sleeping) {
    if (sleeping) {
        if (m_sleeping) return;
        m_sleeping = true;
        const bool disconnect = m_saved && m_saved->protocolConfiguration &&
                                m_saved->protocolConfiguration->disconnectOnSleep;
        if (!disconnect || (!m_activeAttempt && !m_restartWanted)) return;
        logger.info(QStringLiteral("disconnecting the VPN tunnel for sleep"));
        m_resumeAfterWake = onDemandActive();
        requestStop(true);
        return;
    }
    if (!m_sleeping) return;
    m_sleeping = false;
    if (!m_resumeAfterWake || !onDemandActive()) return;
    m_resumeAfterWake = false;
    logger.info(QStringLiteral("on demand: starting the VPN tunnel again after sleep"));
    m_restartWanted = true;
    m_nextRestartDelay = m_options.restartDelay;
    if (m_stopping) {
        m_startAfterStop = true;
    } else if (!m_activeAttempt && m_link == Link::open) {
        beginAttempt();
    }
}

void StrongSwanVpnManager::scheduleRestart() {
    if (!onDemandActive() || m_sleeping) return;
    cancelRestart();
    const double delay = m_nextRestartDelay;
    m_nextRestartDelay = std::min(m_nextRestartDelay * 2, m_options.restartDelayMax);
    logger.info(QStringLiteral("on demand: starting the tunnel again in %1 s").arg(delay));
    m_restartTimer = scheduler().scheduledTimer(
        delay, false, [this, alive = std::weak_ptr<bool>(m_alive)](Timer &) {
            if (!alive.lock()) return;
            m_restartTimer.reset();
            if (!m_restartWanted || m_activeAttempt || m_stopping || m_sleeping) return;
            // Without charon the reconnection brings the tunnel back once charon answers.
            if (m_link != Link::open) return;
            beginAttempt();
        });
}

void StrongSwanVpnManager::cancelRestart() {
    if (m_restartTimer) m_restartTimer->invalidate();
    m_restartTimer.reset();
}

void StrongSwanVpnManager::unloadSecret() {
    if (m_link != Link::open) return;
    m_control.request("unload-shared",
                      ViciMessage().add("id", m_options.connectionName + QStringLiteral("-eap")),
                      [](std::optional<ViciMessage>, QString) {});
}

SystemVpnStatus StrongSwanVpnManager::idleStatus() const {
    if (m_link != Link::open || !m_saved) return SystemVpnStatus::invalid;
    return SystemVpnStatus::disconnected;
}

bool StrongSwanVpnManager::onDemandActive() const {
    return m_saved && m_saved->protocolConfiguration && m_saved->isEnabled &&
           m_saved->isOnDemandEnabled;
}

std::optional<ViciMessage> StrongSwanVpnManager::connectionMessage(const SystemVpnProfile &profile,
                                                                   QString *error) const {
    const VpnIkev2Protocol &p = *profile.protocolConfiguration;
    if (p.serverAddress.isEmpty()) {
        *error = QStringLiteral("the profile has no server address");
        return std::nullopt;
    }
    if (!p.useExtendedAuthentication) {
        *error = QStringLiteral("the profile must authenticate the user with EAP");
        return std::nullopt;
    }
    ViciMessage connection;
    connection.add("version", "2")
        .addList("remote_addrs", {p.serverAddress.toUtf8()})
        .addList("vips", {"0.0.0.0"})
        // ESP in UDP always: it passes NAT, and userspace IPsec knows nothing else.
        .add("encap", true)
        .addList("proposals", ikeProposals(p.ikeSecurityAssociationParameters));
    if (const auto dpd = dpdSeconds(p.deadPeerDetectionRate)) {
        connection.add("dpd_delay", QByteArray::number(*dpd) + 's');
    }
    if (const auto minutes = p.ikeSecurityAssociationParameters.lifetimeMinutes) {
        connection.add("rekey_time", QByteArray::number(*minutes * 60) + 's');
    }
    ViciMessage &local = connection.appendSection("local-1");
    local.add("auth", "eap-mschapv2").add("eap_id", p.username);
    if (!p.localIdentifier.isEmpty()) local.add("id", p.localIdentifier);
    ViciMessage &remote = connection.appendSection("remote-1");
    // The server proves itself with a certificate from a trusted CA that names the remote
    // identifier (or the address when there is none).
    remote.add("auth", "pubkey")
        .add("id", p.remoteIdentifier.isEmpty() ? p.serverAddress : p.remoteIdentifier);
    ViciMessage &child =
        connection.appendSection("children").appendSection(m_options.connectionName.toUtf8());
    child.addList("remote_ts", {"0.0.0.0/0"})
        .addList("esp_proposals", espProposals(p.childSecurityAssociationParameters, p.enablePFS))
        .add("start_action", "none");
    if (const auto minutes = p.childSecurityAssociationParameters.lifetimeMinutes) {
        child.add("rekey_time", QByteArray::number(*minutes * 60) + 's');
    }
    ViciMessage message;
    message.addSection(m_options.connectionName.toUtf8(), std::move(connection));
    return message;
}
