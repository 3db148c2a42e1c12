#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class UdpSocket;

// Why a socket operation failed.
struct UdpSocketError {
    enum class Code {
        badParameter,  // port or host out of range, empty datagram
        bindFailed,    // the socket could not be made or bound
        notBound,      // receiving needs a bound socket
        hostNotFound,  // the host name did not resolve
        sendTimedOut,  // the datagram was not handed to the system within the send time-out
        sendFailed,    // the system refused the datagram
        socketFailed,  // the socket reported an error outside a send
        closed,        // the socket was closed before the send could happen
    };

    Code code;
    QString message;

    QString description() const;
    bool operator==(const UdpSocketError &other) const = default;
};

// Receives what a UdpSocket has to report. Every callback arrives on the main queue, after the
// call that caused it has returned, and in the order the events happened on the socket: a
// datagram's sent callback always comes before the callback of a reply to it.
class UdpSocketDelegate {
public:
    virtual ~UdpSocketDelegate() = default;

    virtual void udpSocketDidSendData(UdpSocket &socket, long tag) = 0;
    virtual void udpSocketDidNotSendData(UdpSocket &socket, long tag,
                                         const UdpSocketError &error) = 0;
    virtual void udpSocketDidReceiveData(UdpSocket &socket, const QByteArray &data,
                                         const QHostAddress &address, quint16 port) = 0;
    // The socket failed outside a send and cannot be relied on any more.
    virtual void udpSocketDidNotConnect(UdpSocket &socket,
                                        const std::optional<UdpSocketError> &error) = 0;
};

// A datagram socket. The delegate is held weakly (it normally owns the socket); destroying the
// socket closes it and drops every callback still on its way.
class UdpSocket {
public:
    using Maker = std::function<std::unique_ptr<UdpSocket>(UdpSocketDelegate *delegate)>;

    virtual ~UdpSocket() = default;

    // Binds to a local port on every address (0: any free port). Fails on a second bind.
    virtual std::optional<UdpSocketError> bind(quint16 port) = 0;
    // Delivers the next datagram that arrives (or one already waiting) to the delegate, then
    // stops receiving until asked again.
    virtual std::optional<UdpSocketError> receiveOnce() = 0;
    // Sends one datagram to a host name or address. Sends leave in the order they were asked
    // for; each ends with a sent or a not-sent callback carrying its tag. A host name is
    // resolved first; `timeout` (seconds, none when zero or less) bounds resolving and sending.
    virtual void send(const QByteArray &data, const QString &host, quint16 port, double timeout,
                      long tag) = 0;
    // Stops receiving and sending; sends still waiting end with `closed`.
    virtual void close() = 0;
    virtual quint16 localPort() const = 0;

    // The system's datagram socket watched by Qt's event loop; time-outs run on the shared
    // Scheduler.
    static std::unique_ptr<UdpSocket> make(UdpSocketDelegate *delegate);
    // A socket for one exchange of a burst: every such socket bound in the same turn of the main
    // queue sends through one system socket, which closes with the last of them. It binds to
    // port 0 only, and receives only replies from the addresses and ports it has sent to; when
    // several sockets of the burst sent to the same peer, that peer's replies go to them in the
    // order they sent, each taking one.
    static std::unique_ptr<UdpSocket> makeForBurst(UdpSocketDelegate *delegate);
};

// The socket on the system's own datagram socket, its own or a burst's: socket and bind once,
// one send per datagram, with nothing asked of the system that a probe does not need.
class SystemUdpSocket final : public UdpSocket {
public:
    // Whether the socket has its system socket to itself or shares the current burst's.
    enum class Sharing { own, burst };

    explicit SystemUdpSocket(UdpSocketDelegate *delegate, Sharing sharing = Sharing::own);
    ~SystemUdpSocket() override;
    SystemUdpSocket(const SystemUdpSocket &) = delete;
    SystemUdpSocket &operator=(const SystemUdpSocket &) = delete;

    std::optional<UdpSocketError> bind(quint16 port) override;
    std::optional<UdpSocketError> receiveOnce() override;
    void send(const QByteArray &data, const QString &host, quint16 port, double timeout,
              long tag) override;
    void close() override;
    quint16 localPort() const override;

private:
    class Channel;
    class Private;
    std::unique_ptr<Private> d;
};
