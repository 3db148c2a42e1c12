#pragma once

#include "app/core/location/LocationItem.h"

#include <QVariant>

// The row of the best location among the favourites: no country, no server, always pinned.
class SmartItem final : public LocationItem {
public:
    SmartItem(QString name, QString iconName, std::optional<LocationCategory> favoriteCategory);

    // Reads "name" and "iconName" as required values and "isFavourite", "favoriteCategory"
    // and "distance" as optional ones; every other key is ignored.
    static std::optional<SmartItem> decode(const QVariant &form, QString *error = nullptr);
    QVariantMap keyedForm() const override;
};
