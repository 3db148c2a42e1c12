#pragma once

#include <QString>
#include <optional>

class KeyedDecodingContainer;

// The place from which the caller reaches the service: its public address, country and,
// when known, city and coordinates.
struct Location {
    QString ip;
    QString country;  // the country's name
    QString countryCode;
    std::optional<QString> city;
    std::optional<double> latitude;
    std::optional<double> longitude;

    Location() = default;
    Location(QString ip, QString country, QString countryCode,
             std::optional<QString> city = std::nullopt,
             std::optional<double> latitude = std::nullopt,
             std::optional<double> longitude = std::nullopt);

    // "ip", "countryname" and "countrycode" are required texts; "latitude" and "longitude"
    // optional numbers and "city" optional text, strictly: a present value of the wrong
    // kind fails the location.
    static Location decode(const KeyedDecodingContainer &container);

    bool operator==(const Location &other) const = default;
};
