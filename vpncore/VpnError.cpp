/*
 * Reads the one value a VpnError holds in m_error: each accessor answers for its own type and
 * gives nothing for the other, and description builds on both.
 */
#include "vpncore/VpnError.h"

std::optional<VpnConnectionError> VpnError::connectionError() const {
    if (const auto *error = std::get_if<VpnConnectionError>(&m_error)) return *error;
    return std::nullopt;
}

std::optional<SystemVpnError> VpnError::systemError() const {
    if (const auto *error = std::get_if<SystemVpnError>(&m_error)) return *error;
    return std::nullopt;
}

QString VpnError::description() const {
    if (const auto system = systemError()) return system->description();
    // The variant has two alternatives, so with the system error ruled out connectionError has a
    // value to dereference.
    switch (*connectionError()) {
        case VpnConnectionError::tunnelStartFailed:
            return QStringLiteral("VpnConnectionError.tunnelStartFailed");
        case VpnConnectionError::configurationError:
            return QStringLiteral("VpnConnectionError.configurationError");
        case VpnConnectionError::vpnManagerUnavailable:
            return QStringLiteral("VpnConnectionError.vpnManagerUnavailable");
        case VpnConnectionError::keychainAccessFailed:
            return QStringLiteral("VpnConnectionError.keychainAccessFailed");
        case VpnConnectionError::genericVpnError:
            return QStringLiteral("VpnConnectionError.genericVpnError");
    }
    // Reached only by a value outside the named cases, which gives a null string.
    return {};
}
