#pragma once

#include "app/core/location/LocationCategory.h"
#include "app/core/location/LocationItem.h"
#include "app/core/location/LocationType.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

// The place to connect to, as screens, settings, favourites and connect requests pass it
// around: the best location, a country, a server, a streaming or downloading entry, or just a
// position. Every field is optional. Build one with designated initialisers:
//     UILocation{.kind = LocationType::country, .countryCode = "DE",
//                .category = LocationCategory::general}
struct UILocation {
    std::optional<qint64> id = std::nullopt;
    std::optional<LocationType> kind = std::nullopt;
    std::optional<QString> name = std::nullopt;
    std::optional<QString> iconName = std::nullopt;
    std::optional<QString> serviceName = std::nullopt;
    std::optional<qint64> serviceId = std::nullopt;
    std::optional<QString> ip = std::nullopt;
    std::optional<QString> countryCode = std::nullopt;
    std::optional<QString> city = std::nullopt;
    std::optional<double> latitude = std::nullopt;
    std::optional<double> longitude = std::nullopt;
    std::optional<LocationCategory> category = std::nullopt;

    // A location copied from a list row, under the given category; no position.
    static UILocation fromItem(const LocationItem &item, LocationCategory category);

    // The keyed form: one key per present field, named as the field, kind and category as
    // their raw integers.
    QVariantMap keyedForm() const;
    // Every key is optional; a value of the wrong kind, or a kind or category outside its
    // range, fails the whole location. On failure `error` tells why.
    static std::optional<UILocation> decode(const QVariant &form, QString *error = nullptr);

    // The binary property list of the keyed form, as the settings store it; none with the
    // reason when it cannot be made.
    std::optional<QByteArray> data(QString *error = nullptr) const;
    // A location read from such data; none with the reason when the data is no property list
    // or holds no readable location.
    static std::optional<UILocation> fromData(const QByteArray &data, QString *error = nullptr);

    // Whether two locations are the same favourite or selection. Lenient, and not reflexive:
    // a location without a category equals nothing, not even itself.
    bool operator==(const UILocation &other) const;

    // The country's name in the user's language; "Private IP" (localized) for the private-IP
    // code "AB"; empty without a code or when the code names no region.
    QString localizedCountryName() const;
    // What menus and pop-ups show: a country entry its service, else the country's name; any
    // other entry its name, else the country's name.
    QString displayName() const;
    // The list row for this location; a location without a kind is a country row.
    std::shared_ptr<LocationItem> locationItem() const;
};

Q_DECLARE_METATYPE(UILocation)
