#pragma once

#include "app/core/connection/PingObserver.h"
#include "app/core/location/LocationItem.h"
#include "app/core/location/LocationLoadItem.h"

#include <QVariant>
#include <memory>

// The row of one server, and a connect candidate. Shared by reference: the candidate list,
// the probe reporting to it and the connect request hold the same object, so the reply time
// a probe records is what the connection manager sorts by.
class ServerItem final : public LocationItem, public LocationLoadItem, public PingObserver {
public:
    // The country code names both the country and the row's icon; no service, no reply time.
    ServerItem(qint64 id, QString name, const QString &countryCode, std::optional<QString> city,
               std::optional<double> distance, const QString &ip, std::optional<qint64> load,
               bool isFull, std::optional<bool> isFavourite, bool isPinned,
               std::optional<LocationCategory> favoriteCategory);
    ServerItem(const ServerItem &) = delete;
    ServerItem &operator=(const ServerItem &) = delete;

    // Reads "id", "name", "iconName", "isFull" and "isPinned" as required values and the
    // other fields as optional ones; "kind", "serviceName" and "serviceId" are not read: a
    // decoded row is always a server without service.
    static std::shared_ptr<ServerItem> decode(const QVariant &form, QString *error = nullptr);
    QVariantMap keyedForm() const override;

    qint64 id() const override { return m_id; }
    LocationType kind() const override { return LocationType::server; }
    QString name() const override { return m_name; }
    QString iconName() const override { return m_iconName; }
    std::optional<QString> countryCode() const override { return m_countryCode; }
    std::optional<QString> city() const override { return m_city; }
    std::optional<QString> ip() const override { return m_ip; }
    std::optional<QString> serviceName() const override { return std::nullopt; }
    std::optional<qint64> serviceId() const override { return std::nullopt; }
    std::optional<bool> isFavourite() const override { return m_isFavourite; }
    void setFavourite(std::optional<bool> favourite) override { m_isFavourite = favourite; }
    std::optional<LocationCategory> favoriteCategory() const override { return m_favoriteCategory; }
    void setFavoriteCategory(std::optional<LocationCategory> category) override {
        m_favoriteCategory = category;
    }
    std::optional<double> distance() const override { return m_distance; }
    std::optional<qint64> load() const override { return m_load; }
    bool isFull() const override { return m_isFull; }
    bool isPinned() const override { return m_isPinned; }

    // Reply time of the last probe that answered, in whole milliseconds.
    std::optional<qint64> ping() const { return m_ping; }
    void setPing(std::optional<qint64> milliseconds) { m_ping = milliseconds; }

    // A probe without an answer leaves the last reply time; an answer after t seconds records
    // t × 1000 truncated.
    void pingDidFinish(Ikev2Ping &ping, std::optional<double> time) override;

    // Finds a row again: id, service, favourite category, distance, full and pinned flags are
    // not compared.
    bool operator==(const ServerItem &other) const;

private:
    ServerItem() = default;

    qint64 m_id = 0;
    QString m_name;
    QString m_iconName;
    std::optional<QString> m_countryCode;
    std::optional<QString> m_city;
    std::optional<QString> m_ip;
    std::optional<bool> m_isFavourite;
    std::optional<LocationCategory> m_favoriteCategory;
    std::optional<double> m_distance;
    std::optional<qint64> m_ping;
    std::optional<qint64> m_load;
    bool m_isFull = false;
    bool m_isPinned = false;
};
