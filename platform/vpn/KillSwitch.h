#pragma once

#include "platform/vpn/CharonLink.h"
#include "platform/vpn/SystemVpnManager.h"
#include "platform/vpn/ViciProfileBuilder.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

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
// - With kernel ESP the kernel's policies are readable by root only: charon's list of policies
//   is read every `watchInterval` instead.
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
        // How often charon's policies are read where the kernel's can't be watched.
        double watchInterval = 30;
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
    // charon that was killed leaves its policies in the kernel, and the next one doesn't
    // know them.
    std::optional<QString> m_leftBehind;
    bool m_inCharon = false;
    bool m_userspaceIpsec = false;
    int m_loads = 0;  // loads of ours charon hasn't answered yet
    std::optional<KillSwitchFault> m_fault;
    double m_nextRetryDelay = 0;
    std::shared_ptr<Timer> m_retryTimer;
    std::shared_ptr<Timer> m_watchTimer;
    std::unique_ptr<KernelRouteTable> m_routes;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
