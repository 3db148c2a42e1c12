#pragma once

#include "api/model/Plan.h"
#include "api/model/ProductName.h"

#include <QtGlobal>
#include <optional>

class KeyedDecodingContainer;

// What the account has bought.
struct Product {
    qint64 id = 0;  // 0 when the service's id does not read as a whole number
    // Always present once decoded: the service's "displayname_localization" is required.
    std::optional<ProductName> displayName;
    Plan plan;
    std::optional<bool> isRecurring;
    std::optional<qint64> months;

    static Product decode(const KeyedDecodingContainer &container);

    bool operator==(const Product &other) const = default;
};
