#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// The list a location belongs to. Stored as its raw integer; ordered by it, so private IP
// comes after every other category.
enum class LocationCategory {
    smart = 0,
    general = 1,
    downloading = 2,
    streaming = 3,
    privateIp = 4
};

inline qint64 rawValue(LocationCategory category) {
    return static_cast<qint64>(category);
}

inline std::optional<LocationCategory> locationCategoryFromRawValue(qint64 raw) {
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<LocationCategory>(raw);
}

// The case's name: "smart", "general", "downloading", "streaming", "privateIp".
QString name(LocationCategory category);
// The category's title in the user's language, e.g. "Private IP".
QString localizedTitle(LocationCategory category);
