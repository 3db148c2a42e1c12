/*
 * Formats a server's address and host name as one line.
 */
#include "vpncore/ServerInfo.h"

QString ServerInfo::stringValue() const {
    return QStringLiteral("IP: ") + ip + QStringLiteral(" - HOST: ") + hostname;
}
