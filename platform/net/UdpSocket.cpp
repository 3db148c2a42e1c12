#include "platform/net/UdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QHostInfo>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <vector>

#include "platform/log/Log.h"
#include "platform/net/SystemDatagram.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/Scheduler.h"

namespace {

const Log udpSocketLog("UdpSocket");

// Replies to a dual-stack socket come from IPv4-mapped addresses; callers compare them with
// the IPv4 address they sent to.
QHostAddress plainAddress(const QHostAddress &address) {
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4) : address;
}

}  // namespace

QString UdpSocketError::description() const {
    QString what;
    switch (code) {
        case Code::badParameter:
            what = "invalid parameter";
            break;
        case Code::bindFailed:
            what = "could not bind the socket";
            break;
        case Code::notBound:
            what = "the socket is not bound";
            break;
        case Code::hostNotFound:
            what = "host not found";
            break;
        case Code::sendTimedOut:
            what = "send timed out";
            break;
        case Code::sendFailed:
            what = "send failed";
            break;
        case Code::socketFailed:
            what = "socket error";
            break;
        case Code::closed:
            what = "socket closed";
            break;
    }
    return message.isEmpty() ? what : what + ": " + message;
}

std::unique_ptr<UdpSocket> UdpSocket::make(UdpSocketDelegate *delegate) {
    return std::make_unique<SystemUdpSocket>(delegate);
}

namespace {

using SystemDatagram::keyOf;
using SystemDatagram::openSocket;
using SystemDatagram::peerAddress;
using SystemDatagram::PeerKey;
using SystemDatagram::portOf;
using SystemDatagram::systemError;

// Callbacks of every socket wait here and go out together in one turn of the main queue: a
// probe round sends hundreds of datagrams, and a queued call each would wake the event loop
// once per datagram. One queue keeps each socket's callbacks in the order of its events.
class CallbackQueue final {
public:
    static void post(std::function<void()> callback) {
        static CallbackQueue queue;
        queue.m_pending.push_back(std::move(callback));
        if (queue.m_scheduled) return;
        queue.m_scheduled = true;
        MainQueue::async([] { queue.run(); });
    }

private:
    void run() {
        m_scheduled = false;
        // Callbacks posted meanwhile wait for the next turn, behind what is queued now.
        std::deque<std::function<void()>> batch;
        batch.swap(m_pending);
        for (auto &callback : batch) callback();
    }

    std::deque<std::function<void()>> m_pending;
    bool m_scheduled = false;
};

// Replies to a burst come close together; the event loop turns after this many, so that a
// flood cannot hold it.
constexpr int kBurstReadsPerTurn = 64;

}  // namespace

// One system datagram socket with its notifiers. A socket's own channel hands any datagram to
// its one receiver; a burst's channel is shared by many sockets, and hands a reply to the
// earliest socket still receiving that sent to the reply's sender, or to nobody.
class SystemUdpSocket::Channel final {
public:
    using Expectation = std::multimap<PeerKey, Private *>::iterator;

    Channel(int fd, int family, bool shared) : m_fd(fd), m_family(family), m_shared(shared) {}
    ~Channel() {
        // The notifiers must go before the descriptor they watch.
        m_readNotifier.reset();
        m_writeNotifier.reset();
        ::close(m_fd);
    }
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    static std::shared_ptr<Channel> open(quint16 port, bool shared,
                                         std::optional<UdpSocketError> *error) {
        int fd = -1;
        int family = AF_UNSPEC;
        *error = openSocket(port, &fd, &family);
        if (*error) return nullptr;
        return std::make_shared<Channel>(fd, family, shared);
    }

    static std::shared_ptr<Channel> currentBurst(std::optional<UdpSocketError> *error) {
        static std::weak_ptr<Channel> current;
        if (auto channel = current.lock()) return channel;
        auto channel = open(0, true, error);
        if (!channel) return nullptr;
        current = channel;
        // A later burst gets a socket of its own, so that a reply too late for this one cannot
        // reach a probe of the next.
        MainQueue::async([] { current.reset(); });
        return channel;
    }

    int fd() const { return m_fd; }
    int family() const { return m_family; }

    void listen(Private *receiver);
    void expect(Private *sender, const sockaddr_storage &peer);
    void waitForRoom(Private *sender);
    void stopWaiting(Private *sender);
    void forget(Private *member);

private:
    void readable();
    // Answers whether another datagram may be waiting.
    bool readOne();
    void route(const char *data, ssize_t size, const sockaddr_storage &sender);
    void fail(int error);
    void writable();

    const int m_fd;
    const int m_family;
    const bool m_shared;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    // Own channel: the one socket.
    Private *m_receiver = nullptr;
    // Burst channel: who sent to each peer, in the order they sent.
    std::multimap<PeerKey, Private *> m_expected;
    std::vector<Private *> m_waiting;
};

class SystemUdpSocket::Private {
public:
    Private(SystemUdpSocket *owner, UdpSocketDelegate *delegate, Sharing sharing)
        : m_owner(owner),
          m_delegate(delegate),
          m_alive(std::make_shared<bool>(true)),
          m_sharing(sharing) {}

    ~Private() {
        m_alive.reset();
        stopPendingWork();
        leaveChannel();
    }

    std::optional<UdpSocketError> bind(quint16 port) {
        if (m_channel || m_closed) {
            return UdpSocketError{UdpSocketError::Code::bindFailed, "already bound"};
        }
        std::optional<UdpSocketError> error;
        if (m_sharing == Sharing::own) {
            m_channel = Channel::open(port, false, &error);
            return error;
        }
        if (port != 0) {
            return UdpSocketError{UdpSocketError::Code::bindFailed,
                                  "a burst's socket takes any free port"};
        }
        m_channel = Channel::currentBurst(&error);
        return error;
    }

    std::optional<UdpSocketError> receiveOnce() {
        if (m_closed || !m_channel) return UdpSocketError{UdpSocketError::Code::notBound, {}};
        m_receiving = true;
        m_channel->listen(this);
        return std::nullopt;
    }

    void send(const QByteArray &data, const QString &host, quint16 port, double timeout, long tag) {
        if (host.trimmed().isEmpty() || port == 0) {
            failSend(tag, {UdpSocketError::Code::badParameter, "no host or port"});
            return;
        }
        if (m_closed) {
            failSend(tag, {UdpSocketError::Code::closed, {}});
            return;
        }
        if (!m_channel) {
            failSend(tag, {UdpSocketError::Code::notBound, {}});
            return;
        }
        const double deadline = timeout > 0 ? Scheduler::shared().now() + timeout : -1;
        m_sends.push_back(PendingSend{data, host.trimmed(), port, deadline, tag});
        pump();
    }

    void close() {
        if (m_closed) return;
        m_closed = true;
        m_receiving = false;
        stopPendingWork();
        for (const auto &pending : m_sends) {
            failSend(pending.tag, {UdpSocketError::Code::closed, {}});
        }
        m_sends.clear();
        leaveChannel();
    }

    quint16 localPort() const {
        if (!m_channel) return 0;
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        if (::getsockname(m_channel->fd(), reinterpret_cast<sockaddr *>(&local), &length) != 0) {
            return 0;
        }
        return portOf(local);
    }

    bool isReceiving() const { return m_receiving; }

    // From the channel: a datagram for this socket, which stops receiving until asked again.
    void received(const char *data, ssize_t size, const sockaddr_storage &sender) {
        m_receiving = false;
        const QByteArray bytes(data, static_cast<qsizetype>(size));
        const QHostAddress address =
            plainAddress(QHostAddress(reinterpret_cast<const sockaddr *>(&sender)));
        const quint16 port = portOf(sender);
        post([bytes, address, port](UdpSocketDelegate &delegate, UdpSocket &socket) {
            delegate.udpSocketDidReceiveData(socket, bytes, address, port);
        });
    }

    // From the channel: the system socket failed while this socket was receiving.
    void failed(const UdpSocketError &failure) {
        m_receiving = false;
        post([failure](UdpSocketDelegate &delegate, UdpSocket &socket) {
            delegate.udpSocketDidNotConnect(socket, failure);
        });
    }

    // From the channel: the send buffer has room again.
    void roomAvailable() {
        m_blocked = false;
        disarmDeadline();
        pump();
    }

    // The channel's records of the peers this socket sent to, dropped as replies arrive.
    std::vector<Channel::Expectation> m_expectations;

private:
    struct PendingSend {
        QByteArray data;
        QString host;
        quint16 port;
        double deadline;  // scheduler time; negative for none
        long tag;
    };

    // Sends the queued datagrams in order; stops at a host name until it has resolved, and at
    // a full send buffer until the socket can take more.
    void pump() {
        while (!m_sends.empty() && m_lookupId < 0 && !m_blocked && !m_closed) {
            PendingSend &head = m_sends.front();
            if (head.deadline >= 0 && Scheduler::shared().now() >= head.deadline) {
                failSend(head.tag, {UdpSocketError::Code::sendTimedOut, head.host});
                m_sends.pop_front();
                continue;
            }
            QHostAddress address;
            if (address.setAddress(head.host)) {
                if (!write(head, address)) return;
                m_sends.pop_front();
                continue;
            }
            resolve(head);
        }
    }

    void resolve(const PendingSend &head) {
        std::weak_ptr<bool> alive = m_alive;
        // The answer goes to the long-lived application object and is dropped here when the
        // socket is gone: Qt loses the callback's memory when its context object dies first.
        m_lookupId = QHostInfo::lookupHost(head.host, QCoreApplication::instance(),
                                           [this, alive](const QHostInfo &info) {
                                               if (!alive.lock()) return;
                                               resolved(info);
                                           });
        armDeadline(head);
    }

    // A send that waits (for a look-up or for room in the send buffer) ends at its deadline.
    void armDeadline(const PendingSend &head) {
        if (head.deadline < 0 || m_sendTimer) return;
        std::weak_ptr<bool> alive = m_alive;
        const double delay = head.deadline - Scheduler::shared().now();
        m_sendTimer = Scheduler::shared().scheduledTimer(delay, false, [this, alive](Timer &) {
            if (!alive.lock()) return;
            waitTimedOut();
        });
    }

    void disarmDeadline() {
        if (m_sendTimer) m_sendTimer->invalidate();
        m_sendTimer.reset();
    }

    void resolved(const QHostInfo &info) {
        if (m_sends.empty() || info.lookupId() != m_lookupId) return;
        m_lookupId = -1;
        disarmDeadline();
        const auto address = usableAddress(info);
        if (!address) {
            const PendingSend head = m_sends.front();
            m_sends.pop_front();
            failSend(head.tag, {UdpSocketError::Code::hostNotFound,
                                head.host + (info.errorString().isEmpty()
                                                 ? QString()
                                                 : " (" + info.errorString() + ")")});
        } else {
            // The address stands in for the name, so that a full buffer retries without
            // looking it up again.
            m_sends.front().host = address->toString();
        }
        pump();
    }

    void waitTimedOut() {
        m_sendTimer.reset();
        if (m_sends.empty() || (m_lookupId < 0 && !m_blocked)) return;
        // A look-up runs on; its late answer no longer matches and is dropped.
        m_lookupId = -1;
        if (m_blocked && m_channel) m_channel->stopWaiting(this);
        m_blocked = false;
        failSend(m_sends.front().tag, {UdpSocketError::Code::sendTimedOut, m_sends.front().host});
        m_sends.pop_front();
        pump();
    }

    std::optional<QHostAddress> usableAddress(const QHostInfo &info) const {
        if (info.error() != QHostInfo::NoError || !m_channel) return std::nullopt;
        for (const auto &address : info.addresses()) {
            if (m_channel->family() == AF_INET6 ||
                address.protocol() == QAbstractSocket::IPv4Protocol) {
                return address;
            }
        }
        return std::nullopt;
    }

    // Answers false when the datagram must wait for room in the send buffer.
    bool write(const PendingSend &pending, const QHostAddress &address) {
        sockaddr_storage peer{};
        socklen_t length = 0;
        if (!peerAddress(m_channel->family(), address, pending.port, &peer, &length)) {
            failSend(pending.tag, {UdpSocketError::Code::sendFailed,
                                   address.toString() + ": no route from this socket's family"});
            return true;
        }
        const ssize_t written = ::sendto(
            m_channel->fd(), pending.data.constData(), static_cast<size_t>(pending.data.size()),
            MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&peer), length);
        if (written == pending.data.size()) {
            m_channel->expect(this, peer);
            const long tag = pending.tag;
            post([tag](UdpSocketDelegate &delegate, UdpSocket &socket) {
                delegate.udpSocketDidSendData(socket, tag);
            });
            return true;
        }
        const int error = written < 0 ? errno : EMSGSIZE;
        if (error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS || error == EINTR) {
            m_blocked = true;
            m_channel->waitForRoom(this);
            armDeadline(pending);
            return false;
        }
        failSend(pending.tag, {UdpSocketError::Code::sendFailed,
                               address.toString() + ": " + systemError(error)});
        return true;
    }

    void failSend(long tag, UdpSocketError error) {
        udpSocketLog.debug("datagram not sent: " + error.description());
        post([tag, error](UdpSocketDelegate &delegate, UdpSocket &socket) {
            delegate.udpSocketDidNotSendData(socket, tag, error);
        });
    }

    void stopPendingWork() {
        m_lookupId = -1;
        m_blocked = false;
        disarmDeadline();
    }

    void leaveChannel() {
        if (!m_channel) return;
        m_channel->forget(this);
        m_channel.reset();
    }

    // Every callback goes through the main queue, so they keep the order of the events and
    // never run inside a call of the delegate's own.
    void post(std::function<void(UdpSocketDelegate &, UdpSocket &)> callback) {
        if (!m_delegate) return;
        std::weak_ptr<bool> alive = m_alive;
        CallbackQueue::post(
            [alive, owner = m_owner, delegate = m_delegate, callback = std::move(callback)] {
                if (!alive.lock()) return;
                callback(*delegate, *owner);
            });
    }

    SystemUdpSocket *m_owner;
    UdpSocketDelegate *m_delegate;
    std::shared_ptr<bool> m_alive;
    const Sharing m_sharing;
    std::shared_ptr<Channel> m_channel;
    std::deque<PendingSend> m_sends;
    std::shared_ptr<Timer> m_sendTimer;
    int m_lookupId = -1;
    bool m_receiving = false;
    bool m_blocked = false;
    bool m_closed = false;
};

void SystemUdpSocket::Channel::listen(Private *receiver) {
    if (!m_shared) m_receiver = receiver;
    if (!m_readNotifier) {
        m_readNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_readNotifier.get(), &QSocketNotifier::activated, m_readNotifier.get(),
                         [this] { readable(); });
    }
    // A datagram that arrived while nobody was receiving waits in the socket; the notifier
    // reports it on the next turn of the event loop.
    m_readNotifier->setEnabled(true);
}

void SystemUdpSocket::Channel::expect(Private *sender, const sockaddr_storage &peer) {
    if (!m_shared) return;
    sender->m_expectations.push_back(m_expected.emplace(keyOf(peer), sender));
}

void SystemUdpSocket::Channel::waitForRoom(Private *sender) {
    if (std::find(m_waiting.begin(), m_waiting.end(), sender) == m_waiting.end()) {
        m_waiting.push_back(sender);
    }
    if (!m_writeNotifier) {
        m_writeNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
        QObject::connect(m_writeNotifier.get(), &QSocketNotifier::activated, m_writeNotifier.get(),
                         [this] { writable(); });
    }
    m_writeNotifier->setEnabled(true);
}

void SystemUdpSocket::Channel::stopWaiting(Private *sender) {
    m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), sender), m_waiting.end());
    if (m_waiting.empty() && m_writeNotifier) m_writeNotifier->setEnabled(false);
}

void SystemUdpSocket::Channel::forget(Private *member) {
    for (const auto &expectation : member->m_expectations) m_expected.erase(expectation);
    member->m_expectations.clear();
    stopWaiting(member);
    if (m_receiver == member) m_receiver = nullptr;
}

void SystemUdpSocket::Channel::readable() {
    if (!m_shared) {
        readOne();
        return;
    }
    for (int read = 0; read < kBurstReadsPerTurn && readOne(); ++read) {
    }
}

bool SystemUdpSocket::Channel::readOne() {
    if (!m_shared && (!m_receiver || !m_receiver->isReceiving())) {
        m_readNotifier->setEnabled(false);
        return false;
    }
    char buffer[65536];
    sockaddr_storage sender{};
    socklen_t length = sizeof sender;
    const ssize_t received = ::recvfrom(m_fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr *>(&sender), &length);
    if (received < 0) {
        const int error = errno;
        if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR) fail(error);
        return false;
    }
    if (m_shared) {
        route(buffer, received, sender);
        return true;
    }
    m_readNotifier->setEnabled(false);
    m_receiver->received(buffer, received, sender);
    return false;
}

void SystemUdpSocket::Channel::route(const char *data, ssize_t size,
                                     const sockaddr_storage &sender) {
    const auto [first, last] = m_expected.equal_range(keyOf(sender));
    for (auto expectation = first; expectation != last; ++expectation) {
        Private *member = expectation->second;
        if (!member->isReceiving()) continue;
        auto &held = member->m_expectations;
        held.erase(std::find(held.begin(), held.end(), expectation));
        m_expected.erase(expectation);
        member->received(data, size, sender);
        return;
    }
    // A sender nobody of the burst waits for (a stray, or an answer after its probe ended) is
    // dropped here, unread.
}

void SystemUdpSocket::Channel::fail(int error) {
    // ICMP errors reach an unconnected socket only as a failed read. The socket cannot be read
    // any more: every socket waiting on it hears of it.
    m_readNotifier->setEnabled(false);
    const UdpSocketError failure{UdpSocketError::Code::socketFailed, systemError(error)};
    udpSocketLog.debug("socket failed: " + failure.description());
    if (!m_shared) {
        if (m_receiver) m_receiver->failed(failure);
        return;
    }
    std::vector<Private *> told;
    for (const auto &[peer, member] : m_expected) {
        if (!member->isReceiving() || std::find(told.begin(), told.end(), member) != told.end()) {
            continue;
        }
        told.push_back(member);
        member->failed(failure);
    }
}

void SystemUdpSocket::Channel::writable() {
    m_writeNotifier->setEnabled(false);
    // A socket that finds the buffer full again waits anew, behind those still in the list.
    for (Private *sender : std::exchange(m_waiting, {})) sender->roomAvailable();
}

SystemUdpSocket::SystemUdpSocket(UdpSocketDelegate *delegate, Sharing sharing)
    : d(std::make_unique<Private>(this, delegate, sharing)) {}

SystemUdpSocket::~SystemUdpSocket() = default;

std::unique_ptr<UdpSocket> UdpSocket::makeForBurst(UdpSocketDelegate *delegate) {
    return std::make_unique<SystemUdpSocket>(delegate, SystemUdpSocket::Sharing::burst);
}

std::optional<UdpSocketError> SystemUdpSocket::bind(quint16 port) {
    return d->bind(port);
}

std::optional<UdpSocketError> SystemUdpSocket::receiveOnce() {
    return d->receiveOnce();
}

void SystemUdpSocket::send(const QByteArray &data, const QString &host, quint16 port,
                           double timeout, long tag) {
    d->send(data, host, port, timeout, tag);
}

void SystemUdpSocket::close() {
    d->close();
}

quint16 SystemUdpSocket::localPort() const {
    return d->localPort();
}
