#pragma once

#include "api/model/LocationSection.h"

#include <QString>
#include <QtGlobal>
#include <optional>

class KeyedDecodingContainer;

// A favourite country as the service can describe it; part of the framework's vocabulary.
struct FavoriteCountry {
    qint64 id = 0;
    bool cached = false;
    QString countryCode;
    std::optional<QString> serviceName;
    std::optional<qint64> serviceId;
    // None for a "type" outside 0 to 3.
    std::optional<LocationSection> type;

    // Fails when "countryCode" is missing or not text, or "name" holds a value that is not
    // text.
    static FavoriteCountry decode(const KeyedDecodingContainer &container);

    bool operator==(const FavoriteCountry &other) const = default;
};
