#pragma once

#include <optional>

// The probes of a connectivity check, in the order a run may reach them. The raw values are
// stable: the check screen and the tests name steps by them.
enum class ConnectionCheckerStep {
    reachability = 1,
    internet = 2,
    api = 3,
    dns = 4,
    fallback = 5,
    port = 6
};

inline int rawValue(ConnectionCheckerStep step) {
    return static_cast<int>(step);
}

// 1 to 6 only.
inline std::optional<ConnectionCheckerStep> connectionCheckerStepFromRawValue(int raw) {
    if (raw < 1 || raw > 6) return std::nullopt;
    return static_cast<ConnectionCheckerStep>(raw);
}
