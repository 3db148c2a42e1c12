#pragma once

#include "app/core/support/EnumName.h"

#include <QObject>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace LocationCategories {
Q_NAMESPACE

// The list a location belongs to. Stored as its raw integer; ordered by it, so private IP
// comes after every other category.
enum class LocationCategory {
    smart = 0,
    general = 1,
    downloading = 2,
    streaming = 3,
    privateIp = 4
};
Q_ENUM_NS(LocationCategory)

}  // namespace LocationCategories

using LocationCategories::LocationCategory;

inline qint64 rawValue(LocationCategory category) {
    return static_cast<qint64>(category);
}

inline std::optional<LocationCategory> locationCategoryFromRawValue(qint64 raw) {
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<LocationCategory>(raw);
}

// The case's name: "smart", "general", "downloading", "streaming", "privateIp".
inline QString name(LocationCategory category) {
    return enumName(category);
}
// The category's title in the user's language, e.g. "Private IP".
QString localizedTitle(LocationCategory category);
