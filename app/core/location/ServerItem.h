#pragma once

#include "app/core/location/LocationItem.h"

#include <QVariant>
#include <memory>

// The row of one server, and a connect candidate. Shared by reference: the candidate list
// and the connect request hold the same object, so the reply time the connection manager
// records is what it sorts by.
class ServerItem final : public LocationItem {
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

    // Reply time of the last probe that answered, in whole milliseconds.
    std::optional<qint64> ping() const { return m_ping; }
    void setPing(std::optional<qint64> milliseconds) { m_ping = milliseconds; }

    // Finds a row again: id, service, favourite category, distance, full and pinned flags are
    // not compared.
    bool operator==(const ServerItem &other) const;

private:
    ServerItem() : LocationItem(LocationType::server) {}

    std::optional<qint64> m_ping;
};
