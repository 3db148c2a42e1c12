#pragma once

#include "app/core/location/LocationCategory.h"
#include "app/core/location/LocationType.h"

#include <QString>
#include <QVariantMap>
#include <optional>

class KeyedReader;

// A row of the location lists, menus and favourites: a country, a server or the best
// location. Each row also has a keyed form, the dictionary it is stored as. The fields every
// row shows live here once; a kind leaves absent what it never has (a country has no city,
// a server no service, the best location neither country nor load).
class LocationItem {
public:
    virtual ~LocationItem() = default;

    qint64 id() const { return m_id; }
    LocationType kind() const { return m_kind; }
    QString name() const { return m_name; }
    QString iconName() const { return m_iconName; }
    std::optional<QString> countryCode() const { return m_countryCode; }
    std::optional<QString> city() const { return m_city; }
    std::optional<QString> ip() const { return m_ip; }
    std::optional<QString> serviceName() const { return m_serviceName; }
    std::optional<qint64> serviceId() const { return m_serviceId; }
    std::optional<bool> isFavourite() const { return m_isFavourite; }
    void setFavourite(std::optional<bool> favourite) { m_isFavourite = favourite; }
    std::optional<LocationCategory> favoriteCategory() const { return m_favoriteCategory; }
    void setFavoriteCategory(std::optional<LocationCategory> category) {
        m_favoriteCategory = category;
    }
    std::optional<double> distance() const { return m_distance; }
    std::optional<qint64> load() const { return m_load; }
    bool isFull() const { return m_isFull; }
    bool isPinned() const { return m_isPinned; }

    virtual QVariantMap keyedForm() const = 0;

protected:
    explicit LocationItem(LocationType kind) : m_kind(kind) {}
    // A country's or a server's row: its country code names both the country and the icon.
    LocationItem(LocationType kind, qint64 id, QString name, const QString &countryCode,
                 std::optional<double> distance, std::optional<qint64> load,
                 std::optional<bool> isFavourite, bool isFull, bool isPinned,
                 std::optional<LocationCategory> favoriteCategory);
    LocationItem(const LocationItem &) = default;
    LocationItem &operator=(const LocationItem &) = default;

    // The keys every kind stores: the kind, the identity and the flags always, every other
    // field only when present.
    QVariantMap sharedKeyedForm() const;
    // A stored row's identity and flags, all required. The readers keep the order the keys
    // have always been read in, so a row with several faults reports the same first one.
    void readIdentity(KeyedReader &reader);
    void readFavouriteAndDistance(KeyedReader &reader);

    qint64 m_id = 0;
    LocationType m_kind;
    QString m_name;
    QString m_iconName;
    std::optional<QString> m_countryCode;
    std::optional<QString> m_city;
    std::optional<QString> m_ip;
    std::optional<QString> m_serviceName;
    std::optional<qint64> m_serviceId;
    std::optional<bool> m_isFavourite;
    std::optional<LocationCategory> m_favoriteCategory;
    std::optional<double> m_distance;
    std::optional<qint64> m_load;
    bool m_isFull = false;
    bool m_isPinned = false;
};
