#pragma once

#include <optional>

class Ikev2Ping;

// Listens for the result of an IKEv2 reachability probe. The probe holds its observer weakly
// (a std::weak_ptr) and calls it once, on the main queue, with the reply time in seconds, or
// no time when the server did not answer.
class PingObserver {
public:
    virtual ~PingObserver() = default;

    virtual void pingDidFinish(Ikev2Ping &ping, std::optional<double> time) = 0;
};
