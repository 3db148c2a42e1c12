#pragma once

#include <QtGlobal>
#include <optional>

// What to do when the computer joins a Wi-Fi network. Stored as its raw integer.
enum class WifiJoinAction { ask = 0, ignore = 1, connect = 2, disconnect = 3, connectOnce = 4 };

inline qint64 rawValue(WifiJoinAction action) {
    return static_cast<qint64>(action);
}

inline std::optional<WifiJoinAction> wifiJoinActionFromRawValue(qint64 raw) {
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<WifiJoinAction>(raw);
}
