#pragma once

#include "platform/vpn/ViciConnection.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class Scheduler;
class Timer;

// The link to charon: the command connection with its event registrations, reaching charon
// again after it went away, the trusted CAs of each charon session, and the initiate
// connection of the starts. Both connections stay open from one start to the next; when
// charon closes them (it stopped or restarted) the next use opens them again.
//
// Events come on the command connection, in order with the answers: the down events of a
// terminated tunnel always arrive before the answer to its terminate.
class CharonLink final {
public:
    enum class State { unknown, opening, open, unreachable };

    struct Options {
        QString socketPath;
        // PEM files of the CAs that may sign the servers' certificates.
        QStringList trustedCaFiles;
        // Pause between attempts to reach charon again after it went away.
        double reconnectInterval = 2;
        // How long charon may take to answer a command before the link counts as lost.
        double requestTimeout = ViciConnection::defaultTimeout;
        Scheduler *scheduler = nullptr;  // null: the shared one
    };

    // Once the link is open, before the open() waiters run: `ready` lets them go.
    using OpenedHandler = std::function<void(std::function<void()> ready)>;
    using LostHandler = std::function<void(const QString &reason)>;
    // Whether the link is open; the reason it is not when it failed.
    using OpenCompletion = std::function<void(VpnResult<> result)>;
    using SasCompletion = std::function<void(VpnResult<std::vector<ViciMessage>> sas)>;

    explicit CharonLink(Options options);
    ~CharonLink();
    CharonLink(const CharonLink &) = delete;
    CharonLink &operator=(const CharonLink &) = delete;

    const Options &options() const { return m_options; }
    State state() const { return m_state; }
    bool isOpen() const { return m_state == State::open; }
    // True from a failed attempt to open the link (or the loss of it) until it opens again,
    // also while a new attempt is under way.
    bool lastAttemptFailed() const { return m_lastAttemptFailed; }

    void setOpenedHandler(OpenedHandler handler) { m_openedHandler = std::move(handler); }
    void setLostHandler(LostHandler handler) { m_lostHandler = std::move(handler); }
    // The ike-updown and child-updown events.
    void setEventHandler(ViciConnection::EventHandler handler) {
        m_eventHandler = std::move(handler);
    }

    // Opens the link unless it is open; `done` runs on the main queue once it is open or the
    // attempt failed.
    void open(OpenCompletion done);
    // Tries to reach charon at once when the last attempt failed (a restarted charon is there
    // before the next scheduled attempt); fails (connectionFailed) when its socket refuses
    // the connection now. Asks nothing of charon and so never waits: the connect of a local
    // socket is answered at once.
    VpnResult<> reopenNow(OpenCompletion done);
    // A command on the command connection; `extraTime` adds to the request time-out for
    // commands that wait on charon's own time-out.
    void request(const QByteArray &command, const ViciMessage &message,
                 ViciConnection::Completion completion, double extraTime = 0);
    // A command whose answer doesn't matter.
    void send(const QByteArray &command, const ViciMessage &message);
    // list-sas, with the list-sa events that came before its answer.
    void listSas(const ViciMessage &message, SasCompletion completion);
    // list-policies, with its list-policy events.
    void listPolicies(const ViciMessage &message, SasCompletion completion);
    // Loads the trusted CAs into charon, once per charon session.
    void loadTrustedCas();

    // initiate answers only when charon is done trying; on a connection of its own it leaves
    // the command connection free for a stop meanwhile. cancelInitiate() drops the answer of
    // one still running (closing that connection, as nothing else would end the wait for it).
    void initiate(const ViciMessage &message, double charonTimeout,
                  ViciConnection::Completion completion);
    void cancelInitiate();

private:
    void setState(State state, const QString &why);
    void opened();
    void failed(const QString &reason);
    void closed(const QString &reason);
    void scheduleReconnect();
    void onEvent(const QByteArray &name, const ViciMessage &message);
    void list(const QByteArray &command, const ViciMessage &message, SasCompletion completion);
    void releaseWaiters(const VpnResult<> &result);
    Scheduler &scheduler() const;

    Options m_options;
    ViciConnection m_control;
    ViciConnection m_initiator;
    unsigned m_initiateRunning = 0;  // the id of the initiate still waiting for its answer
    unsigned m_initiateCounter = 0;
    State m_state = State::unknown;
    std::vector<OpenCompletion> m_waiters;
    bool m_lastAttemptFailed = false;
    bool m_casLoaded = false;
    int m_listsPending = 0;
    std::vector<ViciMessage> m_collected;  // the events of the list command under way
    std::shared_ptr<Timer> m_reconnectTimer;
    OpenedHandler m_openedHandler;
    LostHandler m_lostHandler;
    ViciConnection::EventHandler m_eventHandler;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

QString charonLinkStateName(CharonLink::State state);
// charon answers most commands with success = yes, or no and a message: the answer, or a
// failure (connectionFailed) with that message.
VpnResult<ViciMessage> viciCommandResult(VpnResult<ViciMessage> response);
