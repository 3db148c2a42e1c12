#pragma once

#include "app/core/location/LocationItem.h"

#include <QVariant>

// The row of one country, or of one streaming service within a country. A value: copies are
// independent.
class CountryItem final : public LocationItem {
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

    std::optional<qint64> serverCount() const { return m_serverCount; }
    std::optional<qint64> userCount() const { return m_userCount; }

    // Finds the row of a country again: id, service name, favourite category, full and pinned
    // flags are not compared.
    bool operator==(const CountryItem &other) const;

private:
    CountryItem() : LocationItem(LocationType::country) {}

    std::optional<qint64> m_serverCount;
    std::optional<qint64> m_userCount;
};
