#include "platform/vpn/KillSwitch.h"

#include "platform/bundle/Bundle.h"
#include "platform/log/Log.h"
#include "platform/runtime/Scheduler.h"
#include "platform/vpn/KernelPolicyProbe.h"
#include "platform/vpn/KernelRouteTable.h"

#include <QHostAddress>
#include <QSet>
#include <algorithm>
#include <utility>

static const Log killSwitchLog("KillSwitch");

namespace {

// The table charon puts its routes in; userspace IPsec routes every policy there.
const int kCharonRoutingTable = 220;
// A tunnel that comes up or goes changes the kernel's pick of address before charon's news
// of it arrive: what looks like a block gone is looked at once more after this pause.
const double kLookAgainDelay = 0.05;

// The connection of a kill switch's policy ("connection/child"), without the slot's suffix;
// empty for any other policy.
QString blockOwner(const QString &policy) {
    const QString connection = policy.section(QLatin1Char('/'), 0, 0);
    for (const QLatin1String suffix :
         {QLatin1String("-kill-switch-a"), QLatin1String("-kill-switch-b")}) {
        if (connection.endsWith(suffix)) return connection.chopped(suffix.size());
    }
    return {};
}

// The routes of the block that leaves `server` open (userspace IPsec) that `present` lacks.
QStringList missingBlockRoutes(const QSet<QString> &present, const QString &server) {
    QStringList missing;
    for (const bool ipv6 : {false, true}) {
        for (const QByteArray &range : ViciProfileBuilder::rangesExcept({server}, ipv6)) {
            if (!present.contains(QString::fromLatin1(range))) missing << range;
        }
    }
    return missing;
}

// The server a block whose routes are all among `present` leaves open (userspace IPsec):
// its routes cover every address but the server's, and the narrowest of them is the host
// route to the server's neighbour.
std::optional<QString> blockedServer(const QSet<QString> &present) {
    for (const QString &route : present) {
        const QHostAddress neighbour(route.section(QLatin1Char('/'), 0, 0));
        const bool ipv6 = neighbour.protocol() == QAbstractSocket::IPv6Protocol;
        if (route.section(QLatin1Char('/'), 1) !=
            (ipv6 ? QLatin1String("128") : QLatin1String("32")))
            continue;
        QHostAddress server;
        if (ipv6) {
            Q_IPV6ADDR bytes = neighbour.toIPv6Address();
            bytes[15] ^= 1;
            server.setAddress(bytes);
        } else {
            server.setAddress(neighbour.toIPv4Address() ^ 1U);
        }
        if (missingBlockRoutes(present, server.toString()).isEmpty()) return server.toString();
    }
    return std::nullopt;
}

// The names ("connection/child") of the policies a list-policies answered.
QStringList names(const std::vector<ViciMessage> &policies) {
    QStringList found;
    for (const ViciMessage &event : policies) {
        for (const auto &entry : event.entries()) {
            if (entry.section) found << QString::fromUtf8(entry.name);
        }
    }
    return found;
}

}  // namespace

KillSwitch::KillSwitch(CharonLink &link, const ViciProfileBuilder &builder, Options options)
    : m_link(link), m_builder(builder), m_options(std::move(options)) {
    m_nextRetryDelay = m_options.retryDelay;
}

KillSwitch::~KillSwitch() {
    *m_alive = false;
    if (m_retryTimer) m_retryTimer->invalidate();
    if (m_watchTimer) m_watchTimer->invalidate();
    if (m_lookAgainTimer) m_lookAgainTimer->invalidate();
}

KillSwitch::Expectation KillSwitch::expectation() const {
    return m_expectation ? m_expectation() : Expectation{};
}

void KillSwitch::adopt(const QStringList &present, bool userspaceIpsec) {
    m_userspaceIpsec = userspaceIpsec;
    m_slot.reset();
    m_server.clear();
    for (int slot = 0; slot < ViciProfileBuilder::killSwitchSlots; ++slot) {
        const QStringList drops = m_builder.killSwitchDropPolicies(slot);
        if (present.contains(drops[0]) || present.contains(drops[1])) m_slot = slot;
    }
    setInCharon(m_slot.has_value());
    findForeignBlock(present);
    // A block that is wanted goes in again over whatever was left; one that isn't must not
    // hold the traffic from the kernel where charon can't see it.
    const std::optional<QString> left = std::exchange(m_leftBehind, std::nullopt);
    if (left && !m_slot && !expectation().block) clearLeftBehind(*left);
}

void KillSwitch::clearLeftBehind(const QString &server) {
    // A charon that installs the policies (or, with userspace IPsec, the routes) the kernel
    // already holds takes them over, and removes them at the unload: the same block, loaded
    // and unloaded at once, clears them. They are there after a charon that was killed (kernel
    // ESP), and after one that stopped cleanly with the configuration the README installs,
    // whose start puts the block back in the kernel until the program has it again. Where
    // there is nothing to clear, the traffic is held for no longer than charon takes over the
    // two.
    killSwitchLog.info(
        QStringLiteral("taking out what the charon that went away may have left of the "
                       "kill switch in the kernel"));
    m_unlistedChecked = true;
    m_link.send("load-conn", m_builder.killSwitch(0, {server}, m_userspaceIpsec));
    m_link.send("unload-conn", m_builder.unloadKillSwitch(0));
}

bool KillSwitch::findForeignBlock(const QStringList &present) {
    // Every user's connections carry the bundle's name and their uid.
    const QString users = Bundle::identifier() + QStringLiteral(".uid");
    QString foreign;
    for (const QString &policy : present) {
        const QString owner = blockOwner(policy);
        if (owner.startsWith(users) && owner != m_builder.connectionName()) {
            foreign = policy.section(QLatin1Char('/'), 0, 0);
            break;
        }
    }
    if (!foreign.isEmpty()) {
        if (!m_fault || m_fault->detail != foreign)
            killSwitchLog.warning(QStringLiteral("another user's kill switch holds this machine's "
                                                 "traffic: ") +
                                  foreign);
        setFault(KillSwitchFault{KillSwitchFault::Kind::heldByAnotherUser, foreign});
        return true;
    }
    if (m_fault && m_fault->kind == KillSwitchFault::Kind::heldByAnotherUser) {
        killSwitchLog.info(QStringLiteral("the other user's kill switch is gone"));
        setFault(std::nullopt);
    }
    return false;
}

void KillSwitch::linkLost() {
    if (m_slot) m_leftBehind = m_server;
    m_slot.reset();
    m_server.clear();
    m_loads = 0;
    m_unloads = 0;
    m_unlistedChecked = false;
    m_tunnelSources.reset();
    if (m_retryTimer) m_retryTimer->invalidate();
    m_retryTimer.reset();
    if (m_lookAgainTimer) m_lookAgainTimer->invalidate();
    m_lookAgainTimer.reset();
    setInCharon(false);
}

void KillSwitch::engage(const QString &server) {
    if (!m_link.isOpen()) return;
    if (m_slot && m_server == server) return;
    // The new one goes in beside the old, which goes only once the new one is in.
    const std::optional<int> old = m_slot;
    load(old ? (*old + 1) % ViciProfileBuilder::killSwitchSlots : 0, server, old, m_server);
}

void KillSwitch::load(int slot, const QString &server, std::optional<int> old,
                      const QString &oldServer) {
    m_slot = slot;
    m_server = server;
    ++m_loads;
    killSwitchLog.info(QStringLiteral("loading the kill switch (open to %1)").arg(server));
    m_link.request(
        "load-conn", m_builder.killSwitch(slot, {server}, m_userspaceIpsec),
        [this, slot, old, server, oldServer,
         alive = std::weak_ptr<bool>(m_alive)](VpnResult<ViciMessage> response) {
            if (!alive.lock()) return;
            m_loads = std::max(0, m_loads - 1);
            const auto answer = viciCommandResult(std::move(response));
            const bool current = m_slot == slot && m_server == server;
            // A charon that went away refused nothing: the next session loads it again.
            if (!answer && !m_link.isOpen()) return;
            if (!answer) {
                killSwitchLog.error(QStringLiteral("charon refused the kill switch: ") +
                                    answer.error().detail);
                if (!current) return;
                // What held before holds on.
                m_slot = old;
                m_server = old ? oldServer : QString();
                if (!old) setInCharon(false);
                // Not silently: the user is told, and charon is asked again.
                setFault(KillSwitchFault{KillSwitchFault::Kind::refused, answer.error().detail});
                scheduleRetry(server);
                return;
            }
            if (!current) return;
            ++m_loads;
            confirm(slot, server, old);
        });
}

void KillSwitch::confirm(int slot, const QString &server, std::optional<int> old) {
    // charon answers a load before it installs the policies, and installs none it can't (a
    // tunnel device that is down, say): what holds is what charon lists, and with userspace
    // IPsec what the kernel routes.
    m_link.listPolicies(
        ViciMessage().add("drop", true),
        [this, slot, server, old, alive = std::weak_ptr<bool>(m_alive)](
            const VpnResult<std::vector<ViciMessage>> &policies) {
            if (!alive.lock()) return;
            m_loads = std::max(0, m_loads - 1);
            if (!m_link.isOpen() || m_slot != slot || m_server != server) return;
            const QStringList drops = m_builder.killSwitchDropPolicies(slot);
            const QStringList present = policies ? names(*policies) : QStringList();
            QString shortfall;
            if (!present.contains(drops[0]) || !present.contains(drops[1])) {
                shortfall = QStringLiteral("charon installed none of its drop policies");
            } else if (m_userspaceIpsec) {
                const QStringList missing = missingRoutes();
                if (!missing.isEmpty())
                    shortfall = QStringLiteral("the kernel has %1 of its routes missing (%2)")
                                    .arg(missing.size())
                                    .arg(missing.first());
            }
            if (!shortfall.isEmpty()) {
                killSwitchLog.error(QStringLiteral("the kill switch doesn't hold: ") + shortfall);
                // Whatever held before holds on meanwhile.
                if (!old) setInCharon(false);
                setFault(KillSwitchFault{KillSwitchFault::Kind::refused, shortfall});
                scheduleRetry(server);
                return;
            }
            if (old && *old != slot) m_link.send("unload-conn", m_builder.unloadKillSwitch(*old));
            m_nextRetryDelay = m_options.retryDelay;
            if (m_fault && m_fault->kind == KillSwitchFault::Kind::refused) {
                killSwitchLog.info(QStringLiteral("charon holds the kill switch now"));
                setFault(std::nullopt);
            }
            setInCharon(true);
        });
}

QStringList KillSwitch::missingRoutes(QString *error) {
    QString why;
    const auto present = routes().destinations(&why);
    if (!present) {
        killSwitchLog.warning(why);
        if (error) *error = why;
        return {};
    }
    return missingBlockRoutes(*present, m_server);
}

void KillSwitch::scheduleRetry(const QString &server) {
    if (m_retryTimer) m_retryTimer->invalidate();
    const double delay = m_nextRetryDelay;
    m_nextRetryDelay = std::min(m_nextRetryDelay * 2, m_options.retryDelayMax);
    m_retryTimer = scheduler().scheduledTimer(
        delay, false, [this, server, alive = std::weak_ptr<bool>(m_alive)](Timer &) {
            if (!alive.lock()) return;
            m_retryTimer.reset();
            // Meanwhile taken out, or in for this or another server.
            if (!expectation().block || !m_fault || m_fault->kind != KillSwitchFault::Kind::refused)
                return;
            killSwitchLog.info(QStringLiteral("asking charon for the kill switch again"));
            if (m_slot && m_server == server) {
                reload(QStringLiteral("it didn't hold"));
            } else {
                engage(server);
            }
        });
}

void KillSwitch::release(std::function<void()> done) {
    if (m_retryTimer) m_retryTimer->invalidate();
    m_retryTimer.reset();
    m_nextRetryDelay = m_options.retryDelay;
    if (m_fault && m_fault->kind == KillSwitchFault::Kind::refused) setFault(std::nullopt);
    // A block nobody lists, which a charon that was killed left, goes once this one is out.
    m_unlistedChecked = false;
    if (!m_slot || !m_link.isOpen()) {
        clearUnlisted();
        if (done) done();
        return;
    }
    killSwitchLog.info(QStringLiteral("taking out the kill switch"));
    m_slot.reset();
    m_server.clear();
    // Both slots: a swap may be under way.
    auto remaining = std::make_shared<int>(ViciProfileBuilder::killSwitchSlots);
    m_unloads += ViciProfileBuilder::killSwitchSlots;
    for (int slot = 0; slot < ViciProfileBuilder::killSwitchSlots; ++slot) {
        m_link.request("unload-conn", m_builder.unloadKillSwitch(slot),
                       [this, remaining, done,
                        alive = std::weak_ptr<bool>(m_alive)](const VpnResult<ViciMessage> &) {
                           if (!alive.lock()) return;
                           m_unloads = std::max(0, m_unloads - 1);
                           if (--*remaining > 0) return;
                           // A new one may have gone in meanwhile.
                           if (!m_slot) setInCharon(false);
                           clearUnlisted();
                           if (done) done();
                       });
    }
}

void KillSwitch::reload(const QString &why) {
    // charon still counts the block as installed and would load the same selectors again
    // without adding anything to the kernel: it goes out and in again.
    if (!m_slot || !m_link.isOpen()) return;
    killSwitchLog.warning(QStringLiteral("loading the kill switch again: ") + why);
    const int slot = *m_slot;
    m_link.send("unload-conn", m_builder.unloadKillSwitch(slot));
    load(slot, m_server, slot, m_server);
}

void KillSwitch::setInCharon(bool inCharon) {
    if (inCharon == m_inCharon) return;
    m_inCharon = inCharon;
    killSwitchLog.info(inCharon ? QStringLiteral("the kill switch holds the traffic back")
                                : QStringLiteral("the kill switch is off"));
    if (m_changed) m_changed();
}

void KillSwitch::setFault(std::optional<KillSwitchFault> fault) {
    if (fault == m_fault) return;
    m_fault = std::move(fault);
    if (m_changed) m_changed();
}

// --- watch -----------------------------------------------------------------------------------

void KillSwitch::startWatching() {
    if (m_userspaceIpsec) {
        if (m_watchTimer) m_watchTimer->invalidate();
        m_watchTimer.reset();
        clearUnlisted();
        if (routes().isWatching()) return;
        QString why;
        if (routes().watch([this] { checkKernel(); }, &why)) return;
        killSwitchLog.warning(why + QStringLiteral("; reading charon's policies instead"));
    }
    if (!m_userspaceIpsec) probeKernel();
    if (m_watchTimer && m_watchTimer->isValid()) return;
    m_watchTimer = scheduler().scheduledTimer(
        m_options.watchInterval, true, [this, alive = std::weak_ptr<bool>(m_alive)](Timer &) {
            if (!alive.lock()) return;
            if (m_userspaceIpsec) {
                readCharon();
            } else {
                probeKernel();
            }
        });
}

KernelPolicyProbe &KillSwitch::probe() {
    if (!m_probe) m_probe = std::make_unique<KernelPolicyProbe>(m_options.networkNamespace);
    return *m_probe;
}

KernelRouteTable &KillSwitch::routes() {
    if (!m_routes) {
        m_routes =
            std::make_unique<KernelRouteTable>(kCharonRoutingTable, m_options.networkNamespace);
    }
    return *m_routes;
}

void KillSwitch::readForeignBlock() {
    m_link.listPolicies(ViciMessage().add("drop", true),
                        [this, alive = std::weak_ptr<bool>(m_alive)](
                            const VpnResult<std::vector<ViciMessage>> &policies) {
                            if (alive.lock() && policies) findForeignBlock(names(*policies));
                        });
}

void KillSwitch::probeKernel(bool again) {
    if (!m_link.isOpen()) return;
    // Another user's block that goes tells the kernel's probe nothing while ours holds:
    // charon says whether it is gone.
    if (!again && m_fault && m_fault->kind == KillSwitchFault::Kind::heldByAnotherUser)
        readForeignBlock();
    // A block on its way in is looked at by the next round after it.
    if (m_loads > 0) return;
    const Expectation expected = expectation();
    const bool block = expected.block && m_slot && m_inCharon;
    // The IPv6 block goes with a tunnel that is up.
    if (!expected.ipv6Block && !again) m_tunnelSources.reset();
    if (!block && !expected.ipv6Block) {
        clearUnlisted();
        return;
    }
    // Before anything found is acted on, charon names our tunnel's addresses even where the
    // news of its start haven't arrived yet.
    if ((expected.ipv6Block || again) && !m_tunnelSources) {
        readTunnelSources([this, again] { probeKernel(again); });
        return;
    }
    QString why;
    const auto look = probe().look(m_tunnelSources.value_or(QStringList()), {m_server}, &why);
    if (!look) {
        killSwitchLog.warning(
            QStringLiteral("the kernel can't be asked whether it holds the block: ") + why);
        return;
    }
    const bool ipv4Open = block && look->ipv4.way == KernelPolicyProbe::Way::open;
    const bool ipv6Open = look->ipv6.way == KernelPolicyProbe::Way::open;
    if (!ipv4Open && !ipv6Open) return;
    if (!again) {
        // The tunnel may be another by now, with other addresses: charon names them first.
        if (m_lookAgainTimer && m_lookAgainTimer->isValid()) return;
        m_lookAgainTimer = scheduler().scheduledTimer(
            kLookAgainDelay, false, [this, alive = std::weak_ptr<bool>(m_alive)](Timer &) {
                if (!alive.lock()) return;
                m_lookAgainTimer.reset();
                m_tunnelSources.reset();
                probeKernel(true);
            });
        return;
    }
    const QString found = KernelPolicyProbe::describe(*look);
    if (expected.ipv6Block) {
        killSwitchLog.warning(
            QStringLiteral("the kernel lets traffic out (%1): the IPv6 block's "
                           "policies were taken out behind charon's back; loading "
                           "it again")
                .arg(found));
        m_link.send("unload-conn", m_builder.unloadIpv6Block());
        m_link.send("load-conn", m_builder.ipv6Block());
    }
    if (block)
        reload(QStringLiteral("the kernel lets traffic out (%1): its policies were taken out "
                              "behind charon's back")
                   .arg(found));
}

void KillSwitch::readTunnelSources(std::function<void()> then) {
    m_link.listSas(
        m_builder.listSas(), [this, then = std::move(then), alive = std::weak_ptr<bool>(m_alive)](
                                 const VpnResult<std::vector<ViciMessage>> &sas) {
            if (!alive.lock() || !sas || !m_link.isOpen()) return;
            QStringList sources;
            for (const ViciMessage &event : *sas) {
                const ViciMessage *sa = event.section(m_builder.connectionName().toUtf8());
                if (!sa) continue;
                for (const QByteArray &address : sa->list("local-vips"))
                    sources << QHostAddress(QString::fromLatin1(address)).toString();
            }
            m_tunnelSources = sources;
            then();
        });
}

void KillSwitch::clearUnlisted() {
    // A block of ours on its way out is still in the kernel: the check follows its unload.
    if (m_unlistedChecked || m_slot || m_loads > 0 || m_unloads > 0 || !m_link.isOpen()) return;
    const Expectation expected = expectation();
    if (expected.block || expected.ipv6Block) return;
    m_unlistedChecked = true;
    // What the kernel enforces of a block: with userspace IPsec its routes in charon's table,
    // whose shape names the server it leaves open; with kernel ESP drop policies, which hold
    // the traffic whatever server they leave open.
    QString found;
    QString server;
    QString why;
    if (m_userspaceIpsec) {
        const auto present = routes().destinations(&why);
        if (!present) {
            killSwitchLog.warning(
                QStringLiteral("the kernel can't be asked whether it holds traffic: ") + why);
            return;
        }
        const std::optional<QString> left = blockedServer(*present);
        if (!left) return;
        server = *left;
        found = QStringLiteral("routes into charon's device for all but %1").arg(server);
    } else {
        const auto look = probe().look({}, {}, &why);
        if (!look) {
            killSwitchLog.warning(
                QStringLiteral("the kernel can't be asked whether it holds traffic: ") + why);
            return;
        }
        if (look->ipv4.way != KernelPolicyProbe::Way::held &&
            look->ipv6.way != KernelPolicyProbe::Way::held)
            return;
        found = KernelPolicyProbe::describe(*look);
    }
    m_link.listPolicies(
        ViciMessage().add("drop", true),
        [this, found, server, alive = std::weak_ptr<bool>(m_alive)](
            const VpnResult<std::vector<ViciMessage>> &policies) {
            if (!alive.lock() || !policies || !m_link.isOpen()) return;
            const QStringList present = names(*policies);
            // Another user's block holds this machine's traffic too: named, and left alone.
            if (findForeignBlock(present)) return;
            const Expectation expected = expectation();
            if (m_slot || m_loads > 0 || expected.block || expected.ipv6Block) return;
            if (!present.isEmpty()) {
                killSwitchLog.info(
                    QStringLiteral("the kernel holds traffic (%1) with charon's drop "
                                   "policies of others in place (%2): left alone")
                        .arg(found, present.join(QStringLiteral(", "))));
                return;
            }
            killSwitchLog.warning(
                QStringLiteral("the kernel holds traffic (%1) that no block charon "
                               "lists holds: what a charon that went away left of "
                               "a kill switch")
                    .arg(found));
            clearLeftBehind(server);
        });
}

void KillSwitch::checkKernel() {
    if (!m_link.isOpen()) return;
    // Another user's block that goes takes its routes along: charon says whether it is gone.
    if (m_fault && m_fault->kind == KillSwitchFault::Kind::heldByAnotherUser) readForeignBlock();
    // A block on its way in is checked by the next news after it.
    if (m_loads > 0) return;
    const Expectation expected = expectation();
    const bool block = expected.block && m_slot && m_inCharon;
    if (!block && !expected.ipv6Block) return;
    if (!block) {
        QString why;
        const auto present = routes().destinations(&why);
        if (!present) {
            killSwitchLog.warning(why);
            return;
        }
        if (present->contains(QStringLiteral("::/0"))) return;
        killSwitchLog.warning(
            QStringLiteral("the kernel lost the IPv6 block's route; loading it again"));
        m_link.send("unload-conn", m_builder.unloadIpv6Block());
        m_link.send("load-conn", m_builder.ipv6Block());
        return;
    }
    const QStringList missing = missingRoutes();
    if (missing.isEmpty()) return;
    // Whatever took the block's routes may have taken the IPv6 block's, which has the same
    // selectors: charon gets both again.
    if (expected.ipv6Block) {
        m_link.send("unload-conn", m_builder.unloadIpv6Block());
        m_link.send("load-conn", m_builder.ipv6Block());
    }
    reload(QStringLiteral("the kernel lost %1 of its routes (%2)")
               .arg(missing.size())
               .arg(missing.mid(0, 4).join(QStringLiteral(", ")) +
                    (missing.size() > 4 ? QStringLiteral(", ...") : QString())));
}

void KillSwitch::readCharon() {
    const Expectation expected = expectation();
    if (!m_link.isOpen() || (!expected.block && !expected.ipv6Block)) return;
    m_link.listPolicies(ViciMessage().add("drop", true).add("pass", true),
                        [this, alive = std::weak_ptr<bool>(m_alive)](
                            const VpnResult<std::vector<ViciMessage>> &policies) {
                            if (alive.lock() && policies) checkCharon(names(*policies));
                        });
}

void KillSwitch::checkCharon(const QStringList &present) {
    findForeignBlock(present);
    const Expectation expected = expectation();
    if (expected.block && m_slot && m_inCharon && m_loads == 0) {
        const QStringList drops = m_builder.killSwitchDropPolicies(*m_slot);
        if (!present.contains(drops[0]) || !present.contains(drops[1])) {
            killSwitchLog.warning(
                QStringLiteral("the kill switch was taken out of charon by someone "
                               "else (found %1); loading it again")
                    .arg(present.join(QStringLiteral(", "))));
            const QString server = m_server;
            m_slot.reset();
            m_server.clear();
            setInCharon(false);
            engage(server);
        }
    }
    if (expected.ipv6Block && !present.contains(m_builder.ipv6BlockDropPolicy())) {
        killSwitchLog.warning(
            QStringLiteral("the IPv6 block was taken out of charon by someone else; "
                           "loading it again"));
        m_link.request("load-conn", m_builder.ipv6Block(), [](VpnResult<ViciMessage> response) {
            const auto answer = viciCommandResult(std::move(response));
            if (!answer)
                killSwitchLog.error(QStringLiteral("charon refused to block IPv6: ") +
                                    answer.error().detail);
        });
    }
}

Scheduler &KillSwitch::scheduler() const {
    return m_options.scheduler ? *m_options.scheduler : Scheduler::shared();
}
