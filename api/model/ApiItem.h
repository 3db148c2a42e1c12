#pragma once

#include "api/model/JsonDecoder.h"

#include <QByteArray>
#include <optional>
#include <vector>

// Every decoded service record carries an integer id (`Server`, `Country`, `FavoriteItem`,
// `FavoriteCountry`, `User`, `Status`, `Device`). These two helpers decode such a record, or
// a list of them, from raw JSON with a plain decoder and report failure only as none or the
// empty list; callers that want the reason use JsonDecoder.
struct ApiItem {
    ApiItem() = delete;

    template <class T>
    static std::optional<Decoded<T>> create(const QByteArray &data) {
        return JsonDecoder().decode<T>(data).value;
    }

    template <class T>
    static std::vector<Decoded<T>> createArray(const QByteArray &data) {
        auto result = JsonDecoder().decodeArray<T>(data);
        if (!result) return {};
        return std::move(*result.value);
    }
};
