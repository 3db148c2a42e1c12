/*
 * Drives one local socket to charon as a small state machine over a queue of requests. Public
 * calls encode a packet and append it, and pump() picks the next step: connect, complete an
 * open(), send the front request or rest. Socket signals feed back into it: bytes are cut into
 * packets, an answer is matched to the front of the queue, and pump() runs again. A broken stream
 * ends in abort(), which drops the socket and fails the queue. Results leave through deliver(),
 * not straight from a socket signal.
 */
#include "platform/vpn/ViciConnection.h"

#include "platform/log/Log.h"
#include "platform/runtime/MainQueue.h"
#include "platform/vpn/ViciCodec.h"

#include <QLocalSocket>
#include <QTimer>

static const Log viciConnectionLog("ViciConnection");

namespace {

SystemVpnError failure(const QString &reason) {
    return {SystemVpnErrorCode::connectionFailed, reason};
}

}  // namespace

ViciConnection::ViciConnection(QString socketPath)
    : m_socketPath(std::move(socketPath)), m_deadline(std::make_unique<QTimer>()) {
    m_deadline->setSingleShot(true);
    QObject::connect(m_deadline.get(), &QTimer::timeout, m_deadline.get(),
                     [this] { onDeadline(); });
}

// Requests still queued are dropped without a call to their completions. The signals are cut
// before abort(), which can emit disconnected and would call into an object being destroyed.
ViciConnection::~ViciConnection() {
    *m_alive = false;
    if (m_socket) {
        m_socket->disconnect();
        m_socket->abort();
    }
}

bool ViciConnection::isOpen() const {
    return m_socket && m_socket->state() == QLocalSocket::ConnectedState;
}

// Queues an entry without bytes, which pump() completes once it reaches the front of a connected
// socket, so it waits behind earlier requests.
void ViciConnection::open(Done completion) {
    enqueue({Expect::connected,
             {},
             {},
             [completion = std::move(completion)](const VpnResult<ViciMessage> &response) {
                 completion(response ? VpnResult<>() : response.error());
             }});
}

void ViciConnection::request(const QByteArray &command, const ViciMessage &message,
                             Completion completion, double timeout) {
    QString error;
    const auto bytes = ViciCodec::encode({ViciPacketType::cmdRequest, command, message}, &error);
    // Encoding comes before queuing, so a name or value too long for the wire fails this request
    // alone and leaves the connection as it is.
    if (!bytes) {
        deliver([completion = std::move(completion), command, error] {
            completion(
                failure(QStringLiteral("request %1 cannot be encoded: %2").arg(command, error)));
        });
        return;
    }
    enqueue({Expect::response, command, *bytes, std::move(completion), timeout});
}

void ViciConnection::registerEvent(const QByteArray &name, Done completion) {
    QString error;
    const auto bytes = ViciCodec::encode({ViciPacketType::eventRegister, name, {}}, &error);
    auto done = [completion = std::move(completion)](const VpnResult<ViciMessage> &response) {
        completion(response ? VpnResult<>() : response.error());
    };
    if (!bytes) {
        deliver([done, error] { done(failure(error)); });
        return;
    }
    enqueue({Expect::confirm, name, *bytes, std::move(done)});
}

// Unlike abort(), a wanted close does not call the closed handler. Events already handed to
// deliver() still arrive afterwards.
void ViciConnection::close() {
    if (m_socket) {
        m_socket->disconnect();
        m_socket->abort();
        m_socket.reset();
    }
    m_wasOpen = false;
    m_inFlight = false;
    m_buffer.clear();
    failAll(QStringLiteral("connection to %1 closed").arg(m_socketPath));
}

void ViciConnection::enqueue(Pending pending) {
    m_queue.push_back(std::move(pending));
    pump();
}

// Called whenever the queue may be able to move on. With open, A and B queued, the first call
// connects; once connected, open is completed, A is written, and B waits until A's answer calls
// pump() again.
void ViciConnection::pump() {
    if (m_inFlight) return;
    if (m_queue.empty()) {
        m_deadline->stop();
        return;
    }
    if (!isOpen()) {
        connectSocket();
        // A running deadline is kept, so requests added while the socket connects don't extend the
        // wait.
        if (!m_deadline->isActive()) armDeadline();
        return;
    }
    Pending &next = m_queue.front();
    if (next.expect == Expect::connected) {
        Pending done = std::move(next);
        m_queue.pop_front();
        finish(done, ViciMessage());
        pump();
        return;
    }
    m_inFlight = true;
    m_socket->write(next.bytes);
    armDeadline();
}

// Needs a queued request, whose limit it takes: 2.5 s becomes 2500 ms, while 0 or less falls back
// to m_requestTimeout, 10000 ms by default.
void ViciConnection::armDeadline() {
    const Pending &front = m_queue.front();
    const double seconds = front.timeout > 0 ? front.timeout : m_requestTimeout;
    m_deadline->start(std::chrono::milliseconds(qint64(seconds * 1000)));
}

void ViciConnection::onDeadline() {
    if (m_queue.empty()) return;
    const double seconds = m_deadline->interval() / 1000.0;
    // The same timer guards connecting and answering; with nothing in flight it was the connection
    // that took too long.
    if (!m_inFlight) {
        abort(QStringLiteral("charon's control socket %1 did not accept the connection within %2 s")
                  .arg(m_socketPath)
                  .arg(seconds));
        return;
    }
    abort(QStringLiteral("charon did not answer %1 within %2 s")
              .arg(QString::fromUtf8(m_queue.front().name))
              .arg(seconds));
}

void ViciConnection::connectSocket() {
    if (m_socket && m_socket->state() != QLocalSocket::UnconnectedState) return;
    m_socket = std::make_unique<QLocalSocket>();
    QLocalSocket *socket = m_socket.get();
    QObject::connect(socket, &QLocalSocket::connected, socket, [this] { onConnected(); });
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this] { onReadyRead(); });
    QObject::connect(socket, &QLocalSocket::errorOccurred, socket, [this] { onSocketError(); });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, [this] { onDisconnected(); });
    socket->connectToServer(m_socketPath);
}

void ViciConnection::onConnected() {
    // From here on a loss is also told to the closed handler, not just to the requests.
    m_wasOpen = true;
    m_buffer.clear();
    pump();
}

// One signal may bring several packets or part of one. If the length says 5 and 3 bytes of payload
// are here, the frame is incomplete and the buffer waits for more.
void ViciConnection::onReadyRead() {
    if (!m_socket) return;
    m_buffer.append(m_socket->readAll());
    for (;;) {
        ViciFrame frame = ViciCodec::takeFrame(m_buffer);
        if (frame.state == ViciFrame::State::incomplete) return;
        if (frame.state == ViciFrame::State::invalid) {
            abort(frame.error);
            return;
        }
        ViciDecodeResult decoded = ViciCodec::decode(frame.payload);
        if (!decoded.packet) {
            abort(decoded.error);
            return;
        }
        ViciPacket &packet = *decoded.packet;
        // An event answers nothing, so the request in flight stays at the front. The handler is
        // looked up on delivery, so one set in the meantime gets the event.
        if (packet.type == ViciPacketType::event) {
            deliver([this, name = packet.name, message = std::move(packet.message)] {
                if (m_eventHandler) m_eventHandler(name, message);
            });
            continue;
        }
        // Answers carry no request id; without a request in flight this one can't be matched to
        // anything.
        if (!m_inFlight || m_queue.empty()) {
            abort(QStringLiteral("an answer of type %1 came without a request")
                      .arg(int(packet.type)));
            return;
        }
        // Taken off the queue before it is completed: protocolError() goes on to fail what is
        // queued and would otherwise complete this request twice.
        Pending pending = std::move(m_queue.front());
        m_queue.pop_front();
        m_inFlight = false;
        const QString subject = QString::fromUtf8(pending.name);
        switch (packet.type) {
            case ViciPacketType::cmdResponse:
                if (pending.expect != Expect::response) {
                    return protocolError(
                        pending, QStringLiteral("a command answer came for the registration of %1")
                                     .arg(subject));
                }
                finish(pending, std::move(packet.message));
                break;
            case ViciPacketType::cmdUnknown:
                // An unknown command fails only its own request; the connection stays up for the
                // rest.
                finish(pending,
                       failure(QStringLiteral("charon does not know the command %1").arg(subject)));
                break;
            case ViciPacketType::eventConfirm:
                if (pending.expect != Expect::confirm) {
                    return protocolError(
                        pending, QStringLiteral("an event confirmation came for the command %1")
                                     .arg(subject));
                }
                finish(pending, ViciMessage());
                break;
            case ViciPacketType::eventUnknown:
                finish(pending,
                       failure(QStringLiteral("charon does not know the event %1").arg(subject)));
                break;
            default:
                return protocolError(
                    pending, QStringLiteral("unexpected packet type %1").arg(int(packet.type)));
        }
        pump();
    }
}

// If the connection was never made, the queued requests fail with the reason and the closed
// handler stays silent.
void ViciConnection::onSocketError() {
    if (!m_socket) return;
    const QString reason = m_socket->errorString();
    if (m_wasOpen) {
        // A lost connection also ends in disconnected(); handle it there.
        if (m_socket->state() != QLocalSocket::UnconnectedState) return;
        onDisconnected();
        return;
    }
    viciConnectionLog.debug(
        QStringLiteral("cannot reach charon's control socket %1: %2").arg(m_socketPath, reason));
    m_socket->disconnect();
    // This runs inside the socket's own signal, so the socket must outlive the call; deleting it
    // here would pull it from under its caller.
    m_socket.release()->deleteLater();
    failAll(
        QStringLiteral("cannot reach charon's control socket %1: %2").arg(m_socketPath, reason));
}

void ViciConnection::onDisconnected() {
    if (!m_socket || !m_wasOpen) return;
    abort(QStringLiteral("charon closed the control socket %1").arg(m_socketPath));
}

void ViciConnection::protocolError(Pending &pending, const QString &reason) {
    // The answer was taken for this request: it fails with the reason, the rest with it.
    finish(pending, failure(reason));
    abort(reason);
}

void ViciConnection::abort(const QString &reason) {
    viciConnectionLog.warning(
        QStringLiteral("connection to %1 ends: %2").arg(m_socketPath, reason));
    if (m_socket) {
        // Cut off first, or abort() could emit disconnected and lead back here through
        // onDisconnected().
        m_socket->disconnect();
        m_socket->abort();
        m_socket.release()->deleteLater();
    }
    // The owner learns of the loss before the pending requests fail with it, so that their
    // failures are read as charon's going away, not as charon's answers.
    if (m_wasOpen) {
        deliver([this, reason] {
            if (m_closedHandler) m_closedHandler(reason);
        });
    }
    m_wasOpen = false;
    m_inFlight = false;
    m_buffer.clear();
    failAll(reason);
}

void ViciConnection::finish(Pending &pending, VpnResult<ViciMessage> response) {
    deliver([completion = std::move(pending.completion), response = std::move(response)] {
        completion(response);
    });
}

void ViciConnection::failAll(const QString &error) {
    m_deadline->stop();
    std::deque<Pending> pending;
    pending.swap(m_queue);
    for (Pending &p : pending) finish(p, failure(error));
}

// Runs `work` later from the main queue, so a completion may close or destroy the connection
// without upsetting the loop in onReadyRead(). The flag is checked first because `work` may use
// `this`.
void ViciConnection::deliver(std::function<void()> work) {
    MainQueue::async([alive = std::weak_ptr<bool>(m_alive), work = std::move(work)] {
        const auto guard = alive.lock();
        if (guard && *guard) work();
    });
}
