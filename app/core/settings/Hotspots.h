#pragma once

#include "app/core/settings/Hotspot.h"

#include <vector>

// The stored Wi-Fi rules, kept under the single key "items".
struct Hotspots {
    std::vector<Hotspot> items;

    QVariantMap keyedForm() const;
    // "items" is required; one rule that cannot be read fails them all.
    static std::optional<Hotspots> decode(const QVariant &form, QString *error = nullptr);

    bool operator==(const Hotspots &other) const = default;
};
