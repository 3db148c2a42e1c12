#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>
#include <vector>

// The VPN protocol of a server configuration; the raw values are the service's texts.
enum class APIProtocol { ipsec, l2tp, openvpn, openvpn_tcp, open_proxy, pptp, wireguard, none };

QString rawValue(APIProtocol protocol);
// The case whose raw value is exactly `rawValue` (case-sensitive), or none.
std::optional<APIProtocol> apiProtocolFromRawValue(QStringView rawValue);
// "IKEv2", "L2TP", "Wireguard", or "Not Supported".
QString displayName(APIProtocol protocol);
// {"protocol": raw value}
QVariantMap paramDict(APIProtocol protocol);
// Whether the protocol runs through the system's VPN manager: ipsec and l2tp.
bool needsVPNManager(APIProtocol protocol);
// The protocols this client speaks, and the one it picks by default (ipsec).
const std::vector<APIProtocol> &supportedApiProtocols();
APIProtocol defaultApiProtocol();
