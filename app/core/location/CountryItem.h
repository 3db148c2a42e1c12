#pragma once

#include "app/core/location/LocationItem.h"
#include "app/core/location/LocationLoadItem.h"

#include <QVariant>

// The row of one country, or of one streaming service within a country. A value: copies are
// independent.
class CountryItem final : public LocationItem, public LocationLoadItem {
public:
    // The country code names both the country and the row's icon; city and address stay
    // absent.
    CountryItem(qint64 id, QString name, const QString &countryCode, std::optional<double> distance,
                std::optional<qint64> load, std::optional<bool> isFavourite,
                std::optional<qint64> serverCount, std::optional<qint64> userCount, bool isFull,
                bool isPinned, std::optional<LocationCategory> favoriteCategory,
                std::optional<QString> serviceName, std::optional<qint64> serviceId);

    // Reads "id", "name", "iconName", "isFull" and "isPinned" as required values and the
    // other fields as optional ones; "kind", "city" and "ip" are not read: a decoded row is
    // always a country without city or address. On failure `error` tells why.
    static std::optional<CountryItem> decode(const QVariant &form, QString *error = nullptr);
    QVariantMap keyedForm() const override;

    qint64 id() const override { return m_id; }
    LocationType kind() const override { return LocationType::country; }
    QString name() const override { return m_name; }
    QString iconName() const override { return m_iconName; }
    std::optional<QString> countryCode() const override { return m_countryCode; }
    std::optional<QString> city() const override { return std::nullopt; }
    std::optional<QString> ip() const override { return std::nullopt; }
    std::optional<QString> serviceName() const override { return m_serviceName; }
    std::optional<qint64> serviceId() const override { return m_serviceId; }
    std::optional<bool> isFavourite() const override { return m_isFavourite; }
    void setFavourite(std::optional<bool> favourite) override { m_isFavourite = favourite; }
    std::optional<LocationCategory> favoriteCategory() const override { return m_favoriteCategory; }
    void setFavoriteCategory(std::optional<LocationCategory> category) override {
        m_favoriteCategory = category;
    }
    std::optional<double> distance() const override { return m_distance; }
    std::optional<qint64> load() const override { return m_load; }
    std::optional<qint64> serverCount() const { return m_serverCount; }
    std::optional<qint64> userCount() const { return m_userCount; }
    bool isFull() const override { return m_isFull; }
    bool isPinned() const override { return m_isPinned; }

    // Finds the row of a country again: id, service name, favourite category, full and pinned
    // flags are not compared.
    bool operator==(const CountryItem &other) const;

private:
    CountryItem() = default;

    qint64 m_id = 0;
    QString m_name;
    QString m_iconName;
    std::optional<QString> m_countryCode;
    std::optional<QString> m_serviceName;
    std::optional<qint64> m_serviceId;
    std::optional<bool> m_isFavourite;
    std::optional<LocationCategory> m_favoriteCategory;
    std::optional<double> m_distance;
    std::optional<qint64> m_load;
    std::optional<qint64> m_serverCount;
    std::optional<qint64> m_userCount;
    bool m_isFull = false;
    bool m_isPinned = false;
};
