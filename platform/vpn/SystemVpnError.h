#pragma once

#include <QString>

// Why the system's VPN service refused an operation; the cases of the platform's own VPN
// errors, in their order.
enum class SystemVpnErrorCode {
    configurationInvalid = 1,
    configurationDisabled = 2,
    connectionFailed = 3,
    configurationStale = 4,
    configurationReadWriteFailed = 5,
    configurationUnknown = 6,
};

struct SystemVpnError {
    SystemVpnErrorCode code = SystemVpnErrorCode::configurationUnknown;
    // What went wrong in this instance (which file, which socket); may be empty.
    QString detail;

    // The case's text, then the detail.
    QString description() const;
    bool operator==(const SystemVpnError &) const = default;
};
