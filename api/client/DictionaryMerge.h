#pragma once

#include <concepts>

// A dictionary type: QMap, QHash, QVariantMap, std::map, std::unordered_map.
template <class Map>
concept Dictionary = requires {
    typename Map::key_type;
    typename Map::mapped_type;
}
&&!requires(const Map &map) {
    map.uniqueKeys();
};  // not a multi-map

// Lays `right` over `left`: every entry of `right` is set in `left`, so a key both have
// ends with the value of `right`, and keys only in `left` stay.
//     parameters += defaultParameters;
template <Dictionary Map>
Map &operator+=(Map &left, const Map &right) {
    if constexpr (requires { right.constKeyValueBegin(); }) {
        for (auto it = right.constKeyValueBegin(); it != right.constKeyValueEnd(); ++it) {
            left.insert(it->first, it->second);
        }
    } else {
        for (const auto &[key, value] : right) left.insert_or_assign(key, value);
    }
    return left;
}
