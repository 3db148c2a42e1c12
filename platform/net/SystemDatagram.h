#pragma once

#include <sys/socket.h>

#include <QHostAddress>
#include <QString>
#include <array>
#include <compare>
#include <optional>

#include "platform/net/UdpSocket.h"

// The system's datagram sockets as the platform's UDP code uses them: one dual-stack socket
// where the system has IPv6, peers written in the socket's own family.
namespace SystemDatagram {

// A peer as a dual-stack socket names it: an IPv4 peer as its IPv4-mapped address, so that a
// reply's sender compares equal to the address the datagram went to, whatever the family.
struct PeerKey {
    std::array<unsigned char, 16> address{};
    quint16 port = 0;
    auto operator<=>(const PeerKey &) const = default;
};

PeerKey keyOf(const sockaddr_storage &peer);
quint16 portOf(const sockaddr_storage &address);
QString systemError(int error);

// A non-blocking socket bound to `port` (0: any free one) on every address, IPv6 with IPv4
// where the system allows, else IPv4 alone.
std::optional<UdpSocketError> openSocket(quint16 port, int *descriptor, int *family);

// `address` and `port` as a peer of a socket of `family`; false when that family cannot
// reach it.
bool peerAddress(int family, const QHostAddress &address, quint16 port, sockaddr_storage *peer,
                 socklen_t *length);

}  // namespace SystemDatagram
