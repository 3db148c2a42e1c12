#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/net/DatagramRound.h"

// The reachability probe of a whole candidate list: the request and the time-outs of an
// Ikev2Ping, sent to every host from a thread of its own through one socket, the results
// heard on the main queue a batch at a time. A host name, which needs a look-up, takes an
// Ikev2Ping of its own.
class Ikev2PingRound final {
public:
    // One host's result: `peer` is its place in the list; the reply time in seconds, or none
    // (with an error when it could not be probed at all).
    using Result = DatagramRound::Outcome;
    using Completion = std::function<void(std::span<const Result>)>;

    // Starts at once. Every host ends with one result: a reply, no reply once `timeout` + 0.5 s
    // have passed, or a failure at once (a port outside 1...65535, no socket).
    Ikev2PingRound(std::vector<QString> hosts, int port, double timeout, Completion onMain);
    // Ends the round: nothing more is reported.
    ~Ikev2PingRound();
    Ikev2PingRound(const Ikev2PingRound &) = delete;
    Ikev2PingRound &operator=(const Ikev2PingRound &) = delete;

private:
    std::shared_ptr<Completion> m_onMain;
    std::unique_ptr<DatagramRound> m_round;
};
