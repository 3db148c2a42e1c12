#pragma once

#include <QString>
#include <optional>

// The server to connect to. The tunnel uses only `ip`; the rest travels along and comes back
// unchanged as the manager's connected server.
struct ServerInfo {
    QString ip;
    QString hostname;
    std::optional<QString> city;
    std::optional<QString> countryCode;
    QString language;

    // "IP: " + ip + " - HOST: " + hostname
    QString stringValue() const;
    bool operator==(const ServerInfo &) const = default;
};
