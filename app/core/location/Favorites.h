#pragma once

#include "app/core/location/UILocation.h"

#include <vector>

// The stored favourites in the order they were added, kept under the single key "items".
struct Favorites {
    std::vector<UILocation> items;

    QVariantMap keyedForm() const;
    // "items" is required; one location that cannot be read fails them all.
    static std::optional<Favorites> decode(const QVariant &form, QString *error = nullptr);

    // Appends each location in order unless one equal to it (UILocation equality) is held
    // already, appended just before included: the list that adding them one at a time gives,
    // in time linear in both lists, so that a long list from the service is no long wait.
    // Answers how many were appended.
    std::size_t appendMissing(const std::vector<UILocation> &locations);
};
