#pragma once

#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

class KeyedDecodingContainer;

// The place of a server. Shared by reference (a server holds one) and changeable by its
// holders. `distance` is never decoded from a place object nor encoded: only a server
// without a nested place fills it, from its own flat keys.
class GeoLocation final {
public:
    GeoLocation() = default;

    QString countrycode;
    QString city;
    std::optional<QString> language;
    double distance = 0;
    double latitude = 0;
    double longitude = 0;
    double mapX = 0;
    double mapY = 0;

    // Fails only for "language" holding something else than text.
    static std::shared_ptr<GeoLocation> decode(const KeyedDecodingContainer &container);
    // "city", "countrycode", "language" (when present), "latitude", "longitude", "mapx",
    // "mapy", in this order.
    nlohmann::ordered_json encode() const;
};
