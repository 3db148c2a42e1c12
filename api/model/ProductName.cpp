/*
 * Reads a name map and a default name; decoding throws when either is missing.
 */
#include "api/model/ProductName.h"

#include "api/model/KeyedDecodingContainer.h"

ProductName ProductName::decode(const KeyedDecodingContainer &container) {
    auto names = container.requiredTextMap("strings");
    return ProductName(std::move(names), container.requiredText("default_string"));
}
