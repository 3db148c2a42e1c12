#pragma once

#include <QtGlobal>
#include <optional>

// The kind of a location: the best location, a country (or a streaming service within a
// country), or one server. Stored as its raw integer.
enum class LocationType { smart = 0, country = 1, server = 2 };

inline qint64 rawValue(LocationType type) {
    return static_cast<qint64>(type);
}

inline std::optional<LocationType> locationTypeFromRawValue(qint64 raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<LocationType>(raw);
}
