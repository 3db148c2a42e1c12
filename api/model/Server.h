#pragma once

#include "api/model/APILocation.h"
#include "api/model/APIProtocol.h"
#include "api/model/GeoLocation.h"
#include "api/model/LocationSection.h"

#include <QString>
#include <QtGlobal>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

class KeyedDecodingContainer;
struct FavoriteItem;

// One VPN server as the service lists it, shared by reference. Its holders may change every
// field but `id` and `ipv6`; the model itself never changes a server.
class Server final : public APILocation {
public:
    // The user counts of a server.
    struct Statistics {
        qint64 currentUsers = 0;
        qint64 maxUsers = 0;

        // Percentage of used places, truncated toward zero and not clamped (250 of 200 is
        // 125); 0 when maxUsers is 0 or less. A result beyond 64 bits saturates.
        qint64 load() const;

        // Both "totalusers" and "maxusers" are required whole JSON numbers.
        static Statistics decode(const KeyedDecodingContainer &container);

        bool operator==(const Statistics &other) const = default;
    };

    // One protocol set-up of a server.
    struct Configuration {
        qint64 id = 0;
        QString name;
        APIProtocol type = APIProtocol::none;
        QString dns1;
        QString dns2;
        QString dns3;
        std::optional<QString> port;
        std::optional<QString> clientdata;
        std::optional<QString> portrange;
        std::optional<QString> localdns;

        // Fails only when "port", "clientdata", "portrange" or "localdns" holds a value that
        // is not text. A "type" text of no known protocol gives `none`.
        static Configuration decode(const KeyedDecodingContainer &container);
        // "id", "name", "type", "dns1", "dns2", "dns3", then "clientdata", "port",
        // "portrange" and "localdns" when present.
        nlohmann::ordered_json encode() const;

        bool operator==(const Configuration &other) const = default;
    };

    explicit Server(qint64 id = -1, std::optional<QString> ipv6 = std::nullopt);

    // Fails when "location" is present but no valid place, when there is no "location" and
    // "countrycode" or "city" is missing or not text, and when "configurations" is present
    // but no valid list; everything else falls back to its default.
    static std::shared_ptr<Server> decode(const KeyedDecodingContainer &container);
    // A default favourite that carries an address.
    static std::shared_ptr<Server> fromFavorite(const FavoriteItem &item);

    qint64 id() const { return m_id; }
    const QString &ip() const { return m_ip; }
    void setIp(const QString &ip) { m_ip = ip; }
    const std::optional<QString> &ipv6() const { return m_ipv6; }
    const QString &apiName() const { return m_apiName; }
    void setApiName(const QString &name) { m_apiName = name; }
    const std::optional<QString> &displayName() const { return m_displayName; }
    void setDisplayName(const std::optional<QString> &name) { m_displayName = name; }
    const QString &hostname() const { return m_hostname; }
    void setHostname(const QString &hostname) { m_hostname = hostname; }
    const std::shared_ptr<GeoLocation> &location() const { return m_location; }
    void setLocation(std::shared_ptr<GeoLocation> location);
    const Statistics &statistics() const { return m_statistics; }
    void setStatistics(const Statistics &statistics) { m_statistics = statistics; }
    const std::vector<Configuration> &configurations() const { return m_configurations; }
    void setConfigurations(std::vector<Configuration> configurations);
    void setSection(LocationSection section) { m_section = section; }

    // The display name when there is one, else the service's name.
    QString name() const { return m_displayName.value_or(m_apiName); }
    // "Name: <name>, IP: <ip>, Host: <hostname>, Location: <country code>"
    QString description() const;

    QString countryCode() const override { return m_location->countrycode; }
    bool isFull() const override { return m_isFull; }
    void setFull(bool full) override { m_isFull = full; }
    // "Server:" + id, e.g. "Server:1234".
    QString equatableString() const override;
    LocationSection section() const override { return m_section; }

    // Same id; nothing else is compared.
    bool operator==(const Server &other) const { return m_id == other.m_id; }
    // By name, as plain text without a locale: "Server 10" sorts before "Server 9".
    bool operator<(const Server &other) const;
    bool operator>(const Server &other) const { return other < *this; }
    bool operator<=(const Server &other) const { return !(other < *this); }
    bool operator>=(const Server &other) const { return !(*this < other); }

private:
    const qint64 m_id;
    QString m_ip;
    const std::optional<QString> m_ipv6;
    QString m_apiName;
    std::optional<QString> m_displayName;
    QString m_hostname;
    std::shared_ptr<GeoLocation> m_location;
    Statistics m_statistics;
    std::vector<Configuration> m_configurations;
    LocationSection m_section = LocationSection::general;
    bool m_isFull = false;
};
