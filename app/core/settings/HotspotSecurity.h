#pragma once

#include <QtGlobal>
#include <optional>

// Whether a Wi-Fi network is encrypted. Stored as its raw integer.
enum class HotspotSecurity { none = 0, encrypted = 1 };

inline qint64 rawValue(HotspotSecurity security) {
    return static_cast<qint64>(security);
}

inline std::optional<HotspotSecurity> hotspotSecurityFromRawValue(qint64 raw) {
    if (raw < 0 || raw > 1) return std::nullopt;
    return static_cast<HotspotSecurity>(raw);
}
