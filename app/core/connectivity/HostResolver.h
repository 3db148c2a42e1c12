#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// Looks up the addresses of a host name without blocking the caller. The answer comes on the
// main queue: the addresses, or none when the lookup failed.
class HostResolver {
public:
    using Completion = std::function<void(std::optional<QList<QHostAddress>> addresses)>;

    virtual ~HostResolver() = default;
    virtual void lookup(const QString &host, Completion onCompletion) = 0;

    // The system's name service (hosts file, then DNS, as the machine is configured).
    static HostResolver &system();
};
