#pragma once

#include <QString>
#include <optional>

// A VPN protocol as the server calls name it; part of the framework's vocabulary.
enum class ServerProtocol { l2tp, ipsec };

// "L2TP", "IPSEC".
QString rawValue(ServerProtocol protocol);
// Exactly one of the two upper-case texts, or none.
std::optional<ServerProtocol> serverProtocolFromRawValue(QStringView rawValue);
