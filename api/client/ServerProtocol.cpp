/*
 * Converts a VPN protocol to its wire text and back; both directions spell the texts out
 * separately, so a change must be made in both.
 */
#include "api/client/ServerProtocol.h"

QString rawValue(ServerProtocol protocol) {
    switch (protocol) {
        case ServerProtocol::l2tp:
            return QStringLiteral("L2TP");
        case ServerProtocol::ipsec:
            return QStringLiteral("IPSEC");
    }
    return {};
}

std::optional<ServerProtocol> serverProtocolFromRawValue(QStringView rawValue) {
    if (rawValue == u"L2TP") return ServerProtocol::l2tp;
    if (rawValue == u"IPSEC") return ServerProtocol::ipsec;
    return std::nullopt;
}
