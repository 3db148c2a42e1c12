#pragma once

#include "platform/vpn/CharonLink.h"
#include "platform/vpn/SystemVpnManager.h"
#include "platform/vpn/ViciProfileBuilder.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class KernelPolicyProbe;
class KernelRouteTable;
class Scheduler;
class Timer;

// The kill switch in charon (ViciProfileBuilder::killSwitch) and the watch over what the
// kernel makes of it. The manager decides when the block is wanted; this part loads it, swaps
// it when the server changes, takes it out, and keeps it in place:
//
// - With userspace IPsec the block is a set of routes into charon's tunnel device, and the
//   kernel tells any user when a route goes: each removal in charon's table is checked against
//   the routes the block needs, and a block short of any is loaded again (the log names what
//   was missing). Nothing runs while nothing changes.
// - With kernel ESP the kernel's policies are readable by root only, and it tells nobody else
//   when they change: every `watchInterval` the kernel is asked whether a datagram to the
//   outside would leave (KernelPolicyProbe: a connect(), nothing sent, charon not woken), from
//   each address the block must hold (every one but a tunnel's, which charon names once per
//   tunnel and again before anything found is acted on). A block the kernel doesn't hold (its
//   policies taken out behind charon's back) is loaded again, and the log says what was found.
// - A charon that was killed leaves its drop policies in the kernel (kernel ESP), and one
//   that stopped cleanly has its shut-down step put the block back in the kernel at the next
//   charon's start (its routes, or its policies): the next charon lists neither. Once a
//   charon session starts, and after each release, what the kernel holds of a block (its
//   routes in charon's table, or traffic held) while no block is wanted and charon lists no
//   drop policy of anyone is cleared the way charon can: the block loaded over it and
//   unloaded again. Another user's block, which charon lists, is left alone.
//
// A block counts as in place once charon lists its drop policies (and, with userspace IPsec,
// the kernel has its routes): charon answers a load before it installs anything, and installs
// nothing it can't. A block charon refuses, or doesn't install, is tried again with growing
// pauses and reported as a fault until it holds; another user's block found in charon, which
// holds this machine's traffic too, is reported as a fault while it is there.
class KillSwitch final {
public:
    struct Options {
        // The network namespace charon runs in, by name; empty: the program's own.
        QString networkNamespace;
        // How often the kernel is asked where it tells nothing of its own (kernel ESP), or
        // charon's policies read where the kernel's routes can't be watched.
        double watchInterval = 5;
        // Pause before loading a refused block again; it doubles up to the maximum.
        double retryDelay = 1;
        double retryDelayMax = 60;
        Scheduler *scheduler = nullptr;  // null: the shared one
    };
    // What the program relies on in charon at this moment.
    struct Expectation {
        bool block = false;      // the kill switch
        bool ipv6Block = false;  // the IPv6 block of a tunnel that is up
    };

    KillSwitch(CharonLink &link, const ViciProfileBuilder &builder, Options options);
    ~KillSwitch();
    KillSwitch(const KillSwitch &) = delete;
    KillSwitch &operator=(const KillSwitch &) = delete;

    void setExpectation(std::function<Expectation()> expectation) {
        m_expectation = std::move(expectation);
    }
    // Runs when isInCharon() or fault() changed.
    void setChangeHandler(std::function<void()> changed) { m_changed = std::move(changed); }

    // charon confirmed the block, and nothing since says otherwise.
    bool isInCharon() const { return m_inCharon; }
    // The block is in charon or on its way there.
    bool isLoaded() const { return m_slot.has_value(); }
    std::optional<KillSwitchFault> fault() const { return m_fault; }

    // A new charon session: which of our blocks charon holds (`present`: its policies, as
    // "connection/child"), and whether another user's holds the traffic.
    void adopt(const QStringList &present, bool userspaceIpsec);
    // Whether another user's block is among `present`; reported as the fault while it is.
    bool findForeignBlock(const QStringList &present);
    // charon went away, and took its policies along or may have.
    void linkLost();
    // Loads the block that leaves `server` open, unless charon holds it already.
    void engage(const QString &server);
    // Takes the block out; `done` runs once charon answered (or at once).
    void release(std::function<void()> done = {});
    // Starts the watch that suits charon's IPsec (once the session's kind is known).
    void startWatching();

private:
    void load(int slot, const QString &server, std::optional<int> old, const QString &oldServer);
    // Whether what charon answered for really holds: a fault, and a retry, where not.
    void confirm(int slot, const QString &server, std::optional<int> old);
    // The block's routes the kernel lacks (userspace IPsec).
    QStringList missingRoutes(QString *error = nullptr);
    void reload(const QString &why);
    void setInCharon(bool inCharon);
    void setFault(std::optional<KillSwitchFault> fault);
    void scheduleRetry(const QString &server);
    void clearLeftBehind(const QString &server);
    void checkKernel();
    // The kernel-ESP watch: whether the kernel holds what it must.
    void probeKernel(bool again = false);
    // A block the kernel holds with none wanted, and charon listing none: cleared.
    void clearUnlisted();
    void readForeignBlock();
    // The addresses of our tunnel that is up, from charon; `then` runs once they are known.
    void readTunnelSources(std::function<void()> then);
    KernelPolicyProbe &probe();
    KernelRouteTable &routes();
    void checkCharon(const QStringList &present);
    void readCharon();
    Expectation expectation() const;
    Scheduler &scheduler() const;

    CharonLink &m_link;
    const ViciProfileBuilder &m_builder;
    Options m_options;
    std::function<Expectation()> m_expectation;
    std::function<void()> m_changed;

    std::optional<int> m_slot;  // the slot the block is loaded in
    QString m_server;           // the server it leaves open
    // The server the block left open when charon went away with it loaded: with kernel ESP a
    // charon that was killed leaves its policies in the kernel, and after a clean stop the
    // next charon's start puts the block back in the kernel (both IPsec modes); the next
    // charon doesn't know either.
    std::optional<QString> m_leftBehind;
    bool m_inCharon = false;
    bool m_userspaceIpsec = false;
    int m_loads = 0;    // loads of ours charon hasn't answered yet
    int m_unloads = 0;  // unloads of ours (a release) charon hasn't answered yet
    std::optional<KillSwitchFault> m_fault;
    double m_nextRetryDelay = 0;
    std::shared_ptr<Timer> m_retryTimer;
    std::shared_ptr<Timer> m_watchTimer;
    std::shared_ptr<Timer> m_lookAgainTimer;
    // Whether this charon session was already checked for a block nobody lists.
    bool m_unlistedChecked = false;
    // The addresses of our tunnel while it is up, as charon last said.
    std::optional<QStringList> m_tunnelSources;
    std::unique_ptr<KernelPolicyProbe> m_probe;
    std::unique_ptr<KernelRouteTable> m_routes;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
