#include "platform/net/UdpSocket.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QUdpSocket>
#include <deque>

#include "platform/log/Log.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/Scheduler.h"

namespace {

const Log logger("UdpSocket");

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
    return std::make_unique<QtUdpSocket>(delegate);
}

class QtUdpSocket::Private {
public:
    Private(QtUdpSocket *owner, UdpSocketDelegate *delegate)
        : m_owner(owner),
          m_delegate(delegate),
          m_socket(new QUdpSocket()),
          m_alive(std::make_shared<bool>(true)) {
        // Datagrams go straight to the peer. Asking the system's proxy settings costs a round
        // trip to another thread per socket, and no proxy carries these datagrams anyway.
        m_socket->setProxy(QNetworkProxy::NoProxy);
        QObject::connect(m_socket, &QUdpSocket::readyRead, m_socket, [this] { readPending(); });
        QObject::connect(m_socket, &QUdpSocket::errorOccurred, m_socket,
                         [this](QAbstractSocket::SocketError error) { socketError(error); });
    }

    ~Private() {
        m_alive.reset();
        stopPendingWork();
        m_socket->disconnect();
        delete m_socket;
    }

    std::optional<UdpSocketError> bind(quint16 port) {
        if (m_socket->state() != QAbstractSocket::UnconnectedState) {
            return UdpSocketError{UdpSocketError::Code::bindFailed, "already bound"};
        }
        // Dual stack first, so that the socket can reach IPv4 and IPv6 servers alike.
        if (m_socket->bind(QHostAddress::Any, port)) return std::nullopt;
        if (m_socket->bind(QHostAddress::AnyIPv4, port)) return std::nullopt;
        return UdpSocketError{UdpSocketError::Code::bindFailed, m_socket->errorString()};
    }

    std::optional<UdpSocketError> receiveOnce() {
        if (m_closed || m_socket->state() != QAbstractSocket::BoundState) {
            return UdpSocketError{UdpSocketError::Code::notBound, {}};
        }
        m_receiving = true;
        // A datagram that arrived while nobody was receiving waits in the socket; Qt announces
        // nothing more until it is read.
        if (m_socket->hasPendingDatagrams()) readPending();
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
        m_socket->close();
    }

    quint16 localPort() const { return m_socket->localPort(); }

private:
    struct PendingSend {
        QByteArray data;
        QString host;
        quint16 port;
        double deadline;  // scheduler time; negative for none
        long tag;
    };

    // Sends the queued datagrams in order; stops at a host name until it has resolved.
    void pump() {
        while (!m_sends.empty() && m_lookupId < 0 && !m_closed) {
            PendingSend &head = m_sends.front();
            if (head.deadline >= 0 && Scheduler::shared().now() >= head.deadline) {
                failSend(head.tag, {UdpSocketError::Code::sendTimedOut, head.host});
                m_sends.pop_front();
                continue;
            }
            QHostAddress address;
            if (address.setAddress(head.host)) {
                write(head, address);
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
        if (head.deadline >= 0) {
            const double delay = head.deadline - Scheduler::shared().now();
            m_sendTimer = Scheduler::shared().scheduledTimer(delay, false, [this, alive](Timer &) {
                if (!alive.lock()) return;
                lookupTimedOut();
            });
        }
    }

    void resolved(const QHostInfo &info) {
        if (m_sends.empty() || info.lookupId() != m_lookupId) return;
        m_lookupId = -1;
        if (m_sendTimer) m_sendTimer->invalidate();
        m_sendTimer.reset();
        PendingSend head = m_sends.front();
        m_sends.pop_front();
        const auto address = usableAddress(info);
        if (!address) {
            failSend(head.tag, {UdpSocketError::Code::hostNotFound,
                                head.host + (info.errorString().isEmpty()
                                                 ? QString()
                                                 : " (" + info.errorString() + ")")});
        } else {
            write(head, *address);
        }
        pump();
    }

    void lookupTimedOut() {
        if (m_lookupId < 0 || m_sends.empty()) return;
        // The lookup itself runs on; its late answer no longer matches and is dropped.
        m_lookupId = -1;
        m_sendTimer.reset();
        failSend(m_sends.front().tag, {UdpSocketError::Code::sendTimedOut, m_sends.front().host});
        m_sends.pop_front();
        pump();
    }

    std::optional<QHostAddress> usableAddress(const QHostInfo &info) const {
        if (info.error() != QHostInfo::NoError) return std::nullopt;
        const bool ipv4Only = m_socket->state() == QAbstractSocket::BoundState &&
                              m_socket->localAddress().protocol() == QAbstractSocket::IPv4Protocol;
        for (const auto &address : info.addresses()) {
            if (!ipv4Only || address.protocol() == QAbstractSocket::IPv4Protocol) return address;
        }
        return std::nullopt;
    }

    void write(const PendingSend &pending, const QHostAddress &address) {
        m_writing = true;
        const qint64 written = m_socket->writeDatagram(pending.data, address, pending.port);
        m_writing = false;
        if (written == pending.data.size()) {
            const long tag = pending.tag;
            post([tag](UdpSocketDelegate &delegate, UdpSocket &socket) {
                delegate.udpSocketDidSendData(socket, tag);
            });
            return;
        }
        failSend(pending.tag, {UdpSocketError::Code::sendFailed,
                               address.toString() + ": " + m_socket->errorString()});
    }

    void failSend(long tag, UdpSocketError error) {
        logger.debug("datagram not sent: " + error.description());
        post([tag, error](UdpSocketDelegate &delegate, UdpSocket &socket) {
            delegate.udpSocketDidNotSendData(socket, tag, error);
        });
    }

    void readPending() {
        if (!m_receiving || !m_socket->hasPendingDatagrams()) return;
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        if (!datagram.isValid()) return;
        m_receiving = false;
        const QByteArray data = datagram.data();
        const QHostAddress address = plainAddress(datagram.senderAddress());
        const auto port = static_cast<quint16>(datagram.senderPort());
        post([data, address, port](UdpSocketDelegate &delegate, UdpSocket &socket) {
            delegate.udpSocketDidReceiveData(socket, data, address, port);
        });
    }

    void socketError(QAbstractSocket::SocketError error) {
        // Errors of our own writes are reported as not-sent; a busy socket is not a failure.
        if (m_writing || m_closed || error == QAbstractSocket::TemporaryError) return;
        const UdpSocketError failure{UdpSocketError::Code::socketFailed, m_socket->errorString()};
        logger.debug("socket failed: " + failure.description());
        post([failure](UdpSocketDelegate &delegate, UdpSocket &socket) {
            delegate.udpSocketDidNotConnect(socket, failure);
        });
    }

    void stopPendingWork() {
        m_lookupId = -1;
        if (m_sendTimer) m_sendTimer->invalidate();
        m_sendTimer.reset();
    }

    // Every callback goes through the main queue, so they keep the order of the events and
    // never run inside a call of the delegate's own.
    void post(std::function<void(UdpSocketDelegate &, UdpSocket &)> callback) {
        if (!m_delegate) return;
        std::weak_ptr<bool> alive = m_alive;
        MainQueue::async(
            [alive, owner = m_owner, delegate = m_delegate, callback = std::move(callback)] {
                if (!alive.lock()) return;
                callback(*delegate, *owner);
            });
    }

    QtUdpSocket *m_owner;
    UdpSocketDelegate *m_delegate;
    QUdpSocket *m_socket;
    std::shared_ptr<bool> m_alive;
    std::deque<PendingSend> m_sends;
    std::shared_ptr<Timer> m_sendTimer;
    int m_lookupId = -1;
    bool m_receiving = false;
    bool m_writing = false;
    bool m_closed = false;
};

QtUdpSocket::QtUdpSocket(UdpSocketDelegate *delegate)
    : d(std::make_unique<Private>(this, delegate)) {}

QtUdpSocket::~QtUdpSocket() = default;

std::optional<UdpSocketError> QtUdpSocket::bind(quint16 port) {
    return d->bind(port);
}

std::optional<UdpSocketError> QtUdpSocket::receiveOnce() {
    return d->receiveOnce();
}

void QtUdpSocket::send(const QByteArray &data, const QString &host, quint16 port, double timeout,
                       long tag) {
    d->send(data, host, port, timeout, tag);
}

void QtUdpSocket::close() {
    d->close();
}

quint16 QtUdpSocket::localPort() const {
    return d->localPort();
}
