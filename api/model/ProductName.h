#pragma once

#include <QString>
#include <map>
#include <optional>

class KeyedDecodingContainer;

// A product's localized names, keyed as the service sends them, and its default name.
struct ProductName {
    std::map<QString, std::optional<QString>> names;
    QString defaultName;

    ProductName() = default;
    ProductName(std::map<QString, std::optional<QString>> names, QString defaultName)
        : names(std::move(names)), defaultName(std::move(defaultName)) {}

    // "strings" must be an object of texts or nulls, "default_string" a text.
    static ProductName decode(const KeyedDecodingContainer &container);

    bool operator==(const ProductName &other) const = default;
};
