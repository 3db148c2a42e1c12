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

    qint64 id() const override { return -1; }
    LocationType kind() const override { return LocationType::smart; }
    QString name() const override { return m_name; }
    QString iconName() const override { return m_iconName; }
    std::optional<QString> countryCode() const override { return std::nullopt; }
    std::optional<QString> city() const override { return std::nullopt; }
    std::optional<QString> ip() const override { return std::nullopt; }
    std::optional<QString> serviceName() const override { return std::nullopt; }
    std::optional<qint64> serviceId() const override { return std::nullopt; }
    std::optional<bool> isFavourite() const override { return m_isFavourite; }
    void setFavourite(std::optional<bool> favourite) override { m_isFavourite = favourite; }
    std::optional<LocationCategory> favoriteCategory() const override { return m_favoriteCategory; }
    void setFavoriteCategory(std::optional<LocationCategory> category) override {
        m_favoriteCategory = category;
    }
    std::optional<double> distance() const override { return m_distance; }
    bool isFull() const override { return false; }
    bool isPinned() const override { return true; }

private:
    QString m_name;
    QString m_iconName;
    std::optional<bool> m_isFavourite;
    std::optional<LocationCategory> m_favoriteCategory;
    std::optional<double> m_distance;
};
