#pragma once

#include "app/core/location/LocationCategory.h"
#include "app/core/location/LocationType.h"

#include <QString>
#include <QVariantMap>
#include <optional>

// A row of the location lists, menus and favourites: a country, a server or the best
// location. Each row also has a keyed form, the dictionary it is stored as.
class LocationItem {
public:
    virtual ~LocationItem() = default;

    virtual qint64 id() const = 0;
    virtual LocationType kind() const = 0;
    virtual QString name() const = 0;
    virtual QString iconName() const = 0;
    virtual std::optional<QString> countryCode() const = 0;
    virtual std::optional<QString> city() const = 0;
    virtual std::optional<QString> ip() const = 0;
    virtual std::optional<QString> serviceName() const = 0;
    virtual std::optional<qint64> serviceId() const = 0;
    virtual std::optional<bool> isFavourite() const = 0;
    virtual void setFavourite(std::optional<bool> favourite) = 0;
    virtual std::optional<LocationCategory> favoriteCategory() const = 0;
    virtual void setFavoriteCategory(std::optional<LocationCategory> category) = 0;
    virtual std::optional<double> distance() const = 0;
    virtual bool isFull() const = 0;
    virtual bool isPinned() const = 0;

    virtual QVariantMap keyedForm() const = 0;

protected:
    LocationItem() = default;
    LocationItem(const LocationItem &) = default;
    LocationItem &operator=(const LocationItem &) = default;
};
