/*
 * Converts protocols to and from the service's texts through one shared table, and answers which
 * of them are displayed by name, need the VPN manager or are supported.
 */
#include "api/model/APIProtocol.h"

#include <array>
#include <utility>

namespace {

// Both conversions read this table, so a new enumerator needs a row here and a larger array size.
constexpr std::array<std::pair<APIProtocol, const char *>, 8> rawValues = {{
    {APIProtocol::ipsec, "ipsec"},
    {APIProtocol::l2tp, "l2tp"},
    {APIProtocol::openvpn, "openvpn"},
    {APIProtocol::openvpn_tcp, "openvpn_tcp"},
    {APIProtocol::open_proxy, "open_proxy"},
    {APIProtocol::pptp, "pptp"},
    {APIProtocol::wireguard, "wireguard"},
    {APIProtocol::none, "none"},
}};

}  // namespace

QString rawValue(APIProtocol protocol) {
    for (const auto &[value, text] : rawValues) {
        if (value == protocol) return QLatin1String(text);
    }
    // Reached only for a value without a row; the result is a null string.
    return {};
}

std::optional<APIProtocol> apiProtocolFromRawValue(QStringView rawValue) {
    for (const auto &[value, text] : rawValues) {
        // The whole text must match, so "openvpn_tcp" is not taken for openvpn, and "IPsec" finds
        // nothing.
        if (rawValue == QLatin1String(text)) return value;
    }
    return std::nullopt;
}

QString displayName(APIProtocol protocol) {
    switch (protocol) {
        case APIProtocol::ipsec:
            return QStringLiteral("IKEv2");
        case APIProtocol::l2tp:
            return QStringLiteral("L2TP");
        case APIProtocol::wireguard:
            return QStringLiteral("Wireguard");
        // Covers the OpenVPN variants, open_proxy, pptp and none.
        default:
            return QStringLiteral("Not Supported");
    }
}

QVariantMap paramDict(APIProtocol protocol) {
    return {{QStringLiteral("protocol"), rawValue(protocol)}};
}

bool needsVPNManager(APIProtocol protocol) {
    return protocol == APIProtocol::l2tp || protocol == APIProtocol::ipsec;
}

const std::vector<APIProtocol> &supportedApiProtocols() {
    // Built once on the first call, so the returned reference stays valid. The order matters:
    // defaultApiProtocol() takes the first entry.
    static const std::vector<APIProtocol> supported = {APIProtocol::ipsec, APIProtocol::wireguard};
    return supported;
}

APIProtocol defaultApiProtocol() {
    const auto &supported = supportedApiProtocols();
    return supported.empty() ? APIProtocol::ipsec : supported.front();
}
