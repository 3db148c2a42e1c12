#pragma once

#include "app/core/location/UILocation.h"

#include <vector>

// The stored favourites in the order they were added, kept under the single key "items".
struct Favorites {
    std::vector<UILocation> items;

    QVariantMap keyedForm() const;
    // "items" is required; one location that cannot be read fails them all.
    static std::optional<Favorites> decode(const QVariant &form, QString *error = nullptr);
};
