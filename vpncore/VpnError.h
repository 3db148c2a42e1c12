#pragma once

#include "platform/vpn/SystemVpnError.h"

#include <QString>
#include <optional>
#include <variant>

// The tunnel framework's own errors. They carry no texts of their own: the application turns
// each case into its own error.
enum class VpnConnectionError {
    tunnelStartFailed,      // the system refused to start the tunnel after the profile was saved
    configurationError,     // declared for callers
    vpnManagerUnavailable,  // the facade has no manager and was asked to connect
    keychainAccessFailed,   // profile installation found no credential and could not make one
    genericVpnError,        // declared for callers
};

// What the framework's completions report: one of its own errors, or the system VPN's error
// passed on unchanged.
class VpnError {
public:
    VpnError(VpnConnectionError error) : m_error(error) {}         // NOLINT: an error is a VpnError
    VpnError(SystemVpnError error) : m_error(std::move(error)) {}  // NOLINT

    std::optional<VpnConnectionError> connectionError() const;
    std::optional<SystemVpnError> systemError() const;
    // For logs: the case name, or the system's description.
    QString description() const;

    bool operator==(const VpnError &) const = default;

private:
    std::variant<VpnConnectionError, SystemVpnError> m_error;
};
