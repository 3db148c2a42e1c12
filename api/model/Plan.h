#pragma once

#include "api/model/Feature.h"

#include <QtGlobal>
#include <vector>

class KeyedDecodingContainer;

// What a product grants. Every field is required; one failing feature fails the plan.
struct Plan {
    qint64 id = 0;
    std::vector<Feature> features;
    // The service's plain list of feature identifiers, known to this client or not.
    std::vector<qint64> featureIds;
    qint64 maxDevices = 0;
    bool isFree = false;

    static Plan decode(const KeyedDecodingContainer &container);

    bool operator==(const Plan &other) const = default;
};
