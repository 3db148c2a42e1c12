#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/connection/PingObserver.h"
#include "platform/net/UdpSocket.h"
#include "platform/runtime/Scheduler.h"

// Measures whether, and how fast, a VPN server answers on the IKEv2 port: sends one fixed
// IKE_SA_INIT request and times the first datagram that comes back, whatever it holds. One
// probe serves one measurement; while it waits, its time-out timer keeps it alive, so callers
// need not hold it.
class Ikev2Ping final : public UdpSocketDelegate, public std::enable_shared_from_this<Ikev2Ping> {
    struct Token {};

public:
    // The reply time in seconds, or none with the socket's error when there was one.
    using Completion =
        std::function<void(std::optional<double> time, std::optional<UdpSocketError> error)>;

    // How long a probe waits for an answer beyond its send time-out.
    static constexpr double replyGrace = 0.5;

    // The request every probe sends, 304 bytes.
    static const QByteArray &payload();

    // A ready probe on the shared scheduler, sending through the socket of the probes started in
    // the same turn of the main queue: a candidate list costs one socket, not one per server.
    static std::shared_ptr<Ikev2Ping> make();
    // A probe on sockets from `makeSocket`, which may fail to give one; timers and the reply
    // time on `scheduler`.
    static std::shared_ptr<Ikev2Ping> make(UdpSocket::Maker makeSocket, Scheduler &scheduler);

    Ikev2Ping(Token, UdpSocket::Maker makeSocket, Scheduler &scheduler);
    ~Ikev2Ping() override;
    Ikev2Ping(const Ikev2Ping &) = delete;
    Ikev2Ping &operator=(const Ikev2Ping &) = delete;

    // Sends the request to `host` and arms the time-out at `timeout` + 0.5 s. A port outside
    // 1...65535 or a socket that cannot be made, bound or set to receive reports a failure at
    // once (on the main queue) instead of never answering.
    void ping(const QString &host, int port, double timeout);

    // The time-out: reports no reply, with the socket's error when it could not connect.
    void udpSocketTimedOutWithDidNotConnect(const std::optional<UdpSocketError> &error);

    // Listeners; set them before ping().
    std::weak_ptr<PingObserver> observer;
    Completion onCompletion;

    const QByteArray &ikeInitiatorPayload() const { return m_ikeInitiatorPayload; }
    // Random, made on first request: a burst of probes mostly never asks for it.
    const QUuid &uniqueID() const;
    // Null until ping() armed it. Invalidating it ends the probe without a report.
    std::shared_ptr<Timer> timeoutTimer() const { return m_timeoutTimer.lock(); }

    // Every probe is its own measurement: two probes are equal only when they are the same.
    // The serial decides, so that comparing never has to make the identifiers; it is unique
    // exactly as they are.
    bool operator==(const Ikev2Ping &other) const { return m_serial == other.m_serial; }

    // UdpSocketDelegate
    void udpSocketDidSendData(UdpSocket &socket, long tag) override;
    void udpSocketDidNotSendData(UdpSocket &socket, long tag, const UdpSocketError &error) override;
    void udpSocketDidReceiveData(UdpSocket &socket, const QByteArray &data,
                                 const QHostAddress &address, quint16 port) override;
    void udpSocketDidNotConnect(UdpSocket &socket,
                                const std::optional<UdpSocketError> &error) override;

private:
    bool isWaiting() const;
    void failAtOnce(const UdpSocketError &error);
    void report(std::optional<double> time, std::optional<UdpSocketError> error);

    const QByteArray m_ikeInitiatorPayload;
    std::unique_ptr<UdpSocket> m_client;
    // The scheduler holds the armed timer; its block holds the probe.
    std::weak_ptr<Timer> m_timeoutTimer;
    const quint64 m_serial;
    mutable std::optional<QUuid> m_uniqueID;
    std::optional<double> m_start;
    Scheduler &m_scheduler;
    bool m_started = false;
};
