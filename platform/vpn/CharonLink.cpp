/*
 * Keeps two connections to charon's socket: `m_control` for commands and events, `m_initiator` for
 * the long-running initiate. open() registers the events on the first, and the last confirmation
 * leads to opened(), which lets the opened handler prepare the session before the waiting callers
 * go on. A failed registration or a lost link leads to failed(), which clears the session's state,
 * tells the lost handler and the waiters, and schedules the next attempt. `m_state` decides what a
 * call may do, and callbacks posted to the main queue or a timer check `m_alive` first.
 */
#include "platform/vpn/CharonLink.h"

#include "platform/log/Log.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/Scheduler.h"
#include "platform/vpn/ViciProfileBuilder.h"

#include <QFile>

static const Log charonLinkLog("CharonLink");

// An error of the connection passes through unchanged; only an answer without the success flag is
// turned into an error here.
VpnResult<ViciMessage> viciCommandResult(VpnResult<ViciMessage> response) {
    if (!response || response->flag("success")) return response;
    const QString message = response->text("errmsg");
    return SystemVpnError{SystemVpnErrorCode::connectionFailed,
                          message.isEmpty() ? QStringLiteral("charon gave no reason") : message};
}

QString charonLinkStateName(CharonLink::State state) {
    switch (state) {
        case CharonLink::State::unknown:
            return QStringLiteral("unknown");
        case CharonLink::State::opening:
            return QStringLiteral("opening");
        case CharonLink::State::open:
            return QStringLiteral("open");
        case CharonLink::State::unreachable:
            return QStringLiteral("unreachable");
    }
    return QStringLiteral("unknown");
}

// `m_options` must stay declared before both connections, as they are built from its socket path
// after `options` has been moved from. Only `m_control` gets handlers; the initiate connection
// reports through the completion of its request.
CharonLink::CharonLink(Options options)
    : m_options(std::move(options)),
      m_control(m_options.socketPath),
      m_initiator(m_options.socketPath) {
    m_control.setRequestTimeout(m_options.requestTimeout);
    m_control.setEventHandler(
        [this](const QByteArray &name, const ViciMessage &message) { onEvent(name, message); });
    m_control.setClosedHandler([this](const QString &reason) { closed(reason); });
}

CharonLink::~CharonLink() {
    *m_alive = false;
    if (m_reconnectTimer) m_reconnectTimer->invalidate();
}

Scheduler &CharonLink::scheduler() const {
    return m_options.scheduler ? *m_options.scheduler : Scheduler::shared();
}

void CharonLink::setState(State state, const QString &why) {
    if (state == m_state) return;
    charonLinkLog.debug(QStringLiteral("link %1 -> %2: %3")
                            .arg(charonLinkStateName(m_state), charonLinkStateName(state), why));
    m_state = state;
}

// Unless the link is unreachable this is just open(), and the empty result says nothing yet about
// whether the link opens; `done` tells that.
VpnResult<> CharonLink::reopenNow(OpenCompletion done) {
    if (m_state != State::unreachable) {
        open(std::move(done));
        return {};
    }
    // This attempt replaces the scheduled one.
    if (m_reconnectTimer) m_reconnectTimer->invalidate();
    m_reconnectTimer.reset();
    open(std::move(done));
    // A refused local connect fails inside open(); its waiters are released later.
    if (m_control.isOpen()) return {};
    // `done` is already among the waiters, so it hears of the failure as well as the caller.
    return SystemVpnError{
        SystemVpnErrorCode::connectionFailed,
        QStringLiteral("charon's control socket %1 cannot be reached.").arg(m_options.socketPath)};
}

void CharonLink::open(OpenCompletion done) {
    m_waiters.push_back(std::move(done));
    // A caller that comes during an attempt shares its outcome; the events are not registered
    // twice.
    if (m_state == State::opening) return;
    if (m_state == State::open) {
        // Posted so that `done` doesn't run inside open(). If the link is lost before this runs,
        // failed() has answered the waiters already.
        MainQueue::async([this, alive = std::weak_ptr<bool>(m_alive)] {
            if (alive.lock() && m_state == State::open) releaseWaiters({});
        });
        return;
    }
    setState(State::opening, QStringLiteral("registering for events"));
    const QList<QByteArray> events = {"ike-updown", "child-updown", "list-sa", "list-policy"};
    // Counts down from 4 to 0 as the registrations are confirmed. Both values are shared by this
    // attempt's callbacks, which outlive the call, and are not used by later attempts.
    auto remaining = std::make_shared<int>(int(events.size()));
    auto failedOnce = std::make_shared<bool>(false);
    for (const QByteArray &event : events) {
        m_control.registerEvent(event, [this, remaining, failedOnce](VpnResult<> registered) {
            // The flag is set before failed() closes the connection, so the remaining
            // registrations of this attempt can't report the same failure again.
            if (*failedOnce) return;
            if (!registered) {
                *failedOnce = true;
                failed(registered.error().detail);
                return;
            }
            if (--*remaining == 0) opened();
        });
    }
}

void CharonLink::opened() {
    charonLinkLog.info(QStringLiteral("connected to charon at %1").arg(m_options.socketPath));
    // The state comes before the handler, since send() and loadTrustedCas() do nothing while the
    // link isn't open.
    setState(State::open, QStringLiteral("events registered"));
    m_lastAttemptFailed = false;
    if (m_reconnectTimer) m_reconnectTimer->invalidate();
    m_reconnectTimer.reset();
    // The handler may keep `ready` and call it later. If the link was lost meanwhile, it does
    // nothing, as the waiters have had their error from failed().
    auto ready = [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock() && m_state == State::open) releaseWaiters({});
    };
    if (m_openedHandler) {
        m_openedHandler(ready);
    } else {
        ready();
    }
}

void CharonLink::releaseWaiters(const VpnResult<> &result) {
    // Taken out first: a waiter may call open() again, and its new entry must neither disturb this
    // loop nor receive this result.
    auto waiters = std::move(m_waiters);
    m_waiters.clear();
    for (const auto &waiter : waiters) waiter(result);
}

void CharonLink::failed(const QString &reason) {
    if (m_state != State::unreachable) {
        charonLinkLog.warning(QStringLiteral("charon cannot be reached: %1").arg(reason));
    }
    // Set before the connections are closed, so that a closed() call caused by that finds the link
    // no longer open and returns.
    setState(State::unreachable, reason);
    m_lastAttemptFailed = true;
    // A new charon session starts without the CAs, and list events of the old one must not end up
    // in the next list.
    m_casLoaded = false;
    m_collected.clear();
    m_control.close();
    // The initiate connection is gone with charon too; a write into it would only fail the
    // next start.
    m_initiateRunning = 0;
    // With the id already zero, the running initiate's completion is dropped; its caller learns of
    // the loss through the lost handler.
    m_initiator.close();
    if (m_lostHandler) m_lostHandler(reason);
    releaseWaiters(SystemVpnError{SystemVpnErrorCode::connectionFailed, reason});
    // If the handler or a waiter has started a new attempt by now, the timer finds the link
    // opening or open and leaves it alone.
    scheduleReconnect();
}

void CharonLink::closed(const QString &reason) {
    // While opening, a failure is reported by the registrations instead.
    if (m_state != State::open) return;
    failed(reason);
}

// The timer fires once. Each failed attempt ends in failed(), which sets the next one, so the
// attempts go on until the link opens.
void CharonLink::scheduleReconnect() {
    if (m_reconnectTimer && m_reconnectTimer->isValid()) return;
    m_reconnectTimer = scheduler().scheduledTimer(
        m_options.reconnectInterval, false, [this, alive = std::weak_ptr<bool>(m_alive)](Timer &) {
            if (!alive.lock()) return;
            // Cleared before open(), so that a failure of this attempt can schedule another timer.
            m_reconnectTimer.reset();
            if (m_state != State::unreachable) return;
            open([](const VpnResult<> &) {});
        });
}

void CharonLink::request(const QByteArray &command, const ViciMessage &message,
                         ViciConnection::Completion completion, double extraTime) {
    m_control.request(command, message, std::move(completion),
                      extraTime > 0 ? m_options.requestTimeout + extraTime : 0);
}

// While the link isn't open the command is dropped, neither queued nor a reason to open it.
void CharonLink::send(const QByteArray &command, const ViciMessage &message) {
    if (m_state != State::open) return;
    m_control.request(command, message, [command](VpnResult<ViciMessage> response) {
        const auto answer = viciCommandResult(std::move(response));
        if (!answer)
            charonLinkLog.debug(QStringLiteral("%1: %2").arg(command, answer.error().detail));
    });
}

void CharonLink::listSas(const ViciMessage &message, SasCompletion completion) {
    list("list-sas", message, std::move(completion));
}

void CharonLink::listPolicies(const ViciMessage &message, SasCompletion completion) {
    list("list-policies", message, std::move(completion));
}

// The entries arrive as events before the answer, and `m_collected` gathers them. With two lists
// pending, the first answer takes the first list's events and leaves the count at 1, so the second
// list's events are still collected.
void CharonLink::list(const QByteArray &command, const ViciMessage &message,
                      SasCompletion completion) {
    ++m_listsPending;
    m_control.request(
        command, message,
        [this, completion = std::move(completion)](const VpnResult<ViciMessage> &response) {
            // One request is answered at a time, so every list event before this answer
            // belongs to it.
            std::vector<ViciMessage> sas;
            // Emptied before the completion runs, and also on an error, so that a partial list
            // doesn't leak into the next one.
            sas.swap(m_collected);
            --m_listsPending;
            if (response) {
                completion(std::move(sas));
            } else {
                completion(response.error());
            }
        });
}

void CharonLink::onEvent(const QByteArray &name, const ViciMessage &message) {
    // List events stay inside this class; one that comes while no list is pending is dropped.
    if (name == "list-sa" || name == "list-policy") {
        if (m_listsPending > 0) m_collected.push_back(message);
        return;
    }
    if (m_eventHandler) m_eventHandler(name, message);
}

void CharonLink::loadTrustedCas() {
    if (m_casLoaded || m_state != State::open) return;
    // Set before the files are read: a file or certificate that fails is not tried again until the
    // link has been lost and reopened.
    m_casLoaded = true;
    int count = 0;
    for (const QString &path : m_options.trustedCaFiles) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            charonLinkLog.warning(QStringLiteral("trusted CA file %1 cannot be read: %2")
                                      .arg(path, file.errorString()));
            continue;
        }
        // One file may hold several certificates, and each goes to charon in a request of its own.
        for (const QByteArray &pem : ViciProfileBuilder::pemCertificates(file.readAll())) {
            ++count;
            m_control.request(
                "load-cert", ViciProfileBuilder::trustedCa(pem),
                [path](VpnResult<ViciMessage> response) {
                    const auto answer = viciCommandResult(std::move(response));
                    if (answer) return;
                    charonLinkLog.debug(QStringLiteral("a CA of %1 was not loaded: %2")
                                            .arg(path, answer.error().detail));
                });
        }
    }
    charonLinkLog.debug(QStringLiteral("loading %1 trusted CAs into charon").arg(count));
}

// Only one initiate runs at a time; a new one drops the one before. If number 1 is replaced by
// number 2, a late answer to 1 finds `m_initiateRunning` at 2 and is ignored.
void CharonLink::initiate(const ViciMessage &message, double charonTimeout,
                          ViciConnection::Completion completion) {
    cancelInitiate();
    const unsigned id = ++m_initiateCounter;
    m_initiateRunning = id;
    // The time-out is charon's own plus the request time-out, for example 30 + 10 = 40 seconds, so
    // that charon can give up and answer first.
    m_initiator.request(
        "initiate", message,
        [this, id, completion = std::move(completion)](VpnResult<ViciMessage> response) {
            if (m_initiateRunning != id) return;
            // Cleared before the completion, which may start the next initiate.
            m_initiateRunning = 0;
            completion(std::move(response));
        },
        charonTimeout + m_options.requestTimeout);
}

void CharonLink::cancelInitiate() {
    if (!m_initiateRunning) return;
    // Cleared before close(), so that an answer caused by the closing is dropped as well.
    m_initiateRunning = 0;
    m_initiator.close();
}
