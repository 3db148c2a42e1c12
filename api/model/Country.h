#pragma once

#include "api/model/APILocation.h"
#include "api/model/CountryNameable.h"
#include "api/model/LocationSection.h"

#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

class KeyedDecodingContainer;
struct FavoriteItem;

// One entry of a country list, shared by reference. Its holders may change `id`, `cached`
// and `isFull`; the rest is fixed at construction.
class Country final : public APILocation, public CountryNameable {
public:
    Country(QString countryCode, std::optional<qint64> maxUsers = std::nullopt,
            std::optional<qint64> currentUsers = std::nullopt,
            std::optional<double> distance = std::nullopt,
            std::optional<QString> serviceName = std::nullopt,
            std::optional<qint64> serviceId = std::nullopt,
            LocationSection section = LocationSection::general);

    // Fails when "countrycode" is missing or not text, or "name" holds a value that is not
    // text; every other field falls back to its default.
    static std::shared_ptr<Country> decode(const KeyedDecodingContainer &container);
    // A default favourite without an address.
    static std::shared_ptr<Country> fromFavorite(const FavoriteItem &item);

    qint64 id() const { return m_id; }
    void setId(qint64 id) { m_id = id; }
    bool cached() const { return m_cached; }
    void setCached(bool cached) { m_cached = cached; }
    std::optional<qint64> maxUsers() const { return m_maxUsers; }
    std::optional<qint64> currentUsers() const { return m_currentUsers; }
    std::optional<double> distance() const { return m_distance; }
    std::optional<QString> serviceName() const { return m_serviceName; }
    std::optional<qint64> serviceId() const { return m_serviceId; }

    QString countryCode() const override { return m_countryCode; }
    bool isFull() const override { return m_isFull; }
    void setFull(bool full) override { m_isFull = full; }
    // "Country:" + code + "Section:" + section name, e.g. "Country:DESection:streaming".
    QString equatableString() const override;
    LocationSection section() const override { return m_section; }

    // "Private IP" (or its translation) for the code "AB", else the region's name in the
    // user's language, or the empty text.
    QString localizedCountryName() const override;

    // Same code and same service; the section is not compared.
    bool operator==(const Country &other) const;
    // By country code, as plain text without a locale.
    bool operator<(const Country &other) const;
    bool operator>(const Country &other) const { return other < *this; }
    bool operator<=(const Country &other) const { return !(other < *this); }
    bool operator>=(const Country &other) const { return !(*this < other); }

private:
    qint64 m_id = 0;
    bool m_cached = false;
    QString m_countryCode;
    std::optional<qint64> m_maxUsers;
    std::optional<qint64> m_currentUsers;
    std::optional<double> m_distance;
    std::optional<QString> m_serviceName;
    std::optional<qint64> m_serviceId;
    bool m_isFull = false;
    LocationSection m_section = LocationSection::general;
};
