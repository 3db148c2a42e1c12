#pragma once

#include "api/model/LocationSection.h"

#include <QString>
#include <QtGlobal>
#include <optional>

class KeyedDecodingContainer;

// One of the service's default favourites: a server when it carries an address, a country
// otherwise. Note the key "countryCode" with a capital C, unlike the country lists.
struct FavoriteItem {
    qint64 id = 0;
    std::optional<QString> ip;
    QString countryCode;
    std::optional<QString> name;
    std::optional<qint64> serviceId;
    std::optional<LocationSection> section;

    // An address makes a server, even an empty one.
    bool isServer() const { return ip.has_value(); }

    // Never fails once the JSON object is there.
    static FavoriteItem decode(const KeyedDecodingContainer &container);

    bool operator==(const FavoriteItem &other) const = default;
};
