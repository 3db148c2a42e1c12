#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/net/UdpSocket.h"

// One datagram to each of many peers, sent from one system socket on a thread of its own, and
// for each the time until the first datagram that comes back from it. The main thread hands the
// peers over and hears the outcomes in batches, a batch a turn of its event loop, so that a list
// of a hundred thousand peers never holds it for long, nor takes a descriptor per peer.
class DatagramRound final {
public:
    struct Outcome {
        // The peer's place in the list handed over.
        std::size_t peer;
        // Seconds from the send to the answer; none when none came by the deadline.
        std::optional<double> time;
        // Why the peer could not be tried at all (no socket, not an address); reported at once.
        std::optional<UdpSocketError> error;
    };
    using Delivery = std::function<void(std::span<const Outcome>)>;

    // The most outcomes one turn of the main queue hears.
    static constexpr std::size_t batchLimit = 2048;

    // Starts at once. `hosts` are addresses, IPv4 or IPv6, each sent `datagram` on `port`; the
    // round looks up no names: a name fails at once with `hostNotFound`, as does every peer
    // with `badParameter` when `port` is 0.
    // Sending stops `sendTimeout` seconds after the start; `deadline` seconds after the start,
    // every peer that has not answered is reported without a time. A peer's first datagram
    // back answers it; when several peers share an address and port, that peer's datagrams go
    // to them in the order they were sent to, one each. `onMain` runs on the main queue.
    DatagramRound(QByteArray datagram, std::shared_ptr<const std::vector<QString>> hosts,
                  quint16 port, double sendTimeout, double deadline, Delivery onMain);
    // Ends the round: its thread stops and nothing more is delivered.
    ~DatagramRound();
    DatagramRound(const DatagramRound &) = delete;
    DatagramRound &operator=(const DatagramRound &) = delete;

private:
    class Worker;
    std::shared_ptr<Delivery> m_onMain;
    std::unique_ptr<Worker> m_worker;
};
