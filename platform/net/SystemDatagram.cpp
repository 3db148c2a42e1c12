#include "platform/net/SystemDatagram.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace {

// Whether an IPv6 socket refuses IPv4 unless told otherwise; read once per process, so that a
// socket costs no option call where the system already allows both.
bool ipv6OnlyByDefault() {
    static const bool v6only = [] {
        QFile file("/proc/sys/net/ipv6/bindv6only");
        return file.open(QIODevice::ReadOnly) && file.read(1) == "1";
    }();
    return v6only;
}

}  // namespace

namespace SystemDatagram {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

quint16 portOf(const sockaddr_storage &address) {
    return ntohs(address.ss_family == AF_INET6
                     ? reinterpret_cast<const sockaddr_in6 &>(address).sin6_port
                     : reinterpret_cast<const sockaddr_in &>(address).sin_port);
}

PeerKey keyOf(const sockaddr_storage &peer) {
    PeerKey key;
    if (peer.ss_family == AF_INET6) {
        const auto &in6 = reinterpret_cast<const sockaddr_in6 &>(peer);
        std::memcpy(key.address.data(), &in6.sin6_addr, sizeof in6.sin6_addr);
    } else {
        const auto &in = reinterpret_cast<const sockaddr_in &>(peer);
        key.address[10] = 0xff;
        key.address[11] = 0xff;
        std::memcpy(&key.address[12], &in.sin_addr, sizeof in.sin_addr);
    }
    key.port = portOf(peer);
    return key;
}

// A datagram costs three system calls: the socket, its bind, the send. Everything else
// (options, address look-ups of our own side) is left out or asked only on demand.
std::optional<UdpSocketError> openSocket(quint16 port, int *descriptor, int *family) {
    // Dual stack first, so that the socket can reach IPv4 and IPv6 servers alike.
    int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        const int off = 0;
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        any.sin6_addr = in6addr_any;
        any.sin6_port = htons(port);
        if ((ipv6OnlyByDefault() &&
             ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) ||
            ::bind(fd, reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0) {
            ::close(fd);
            fd = -1;
        } else {
            *family = AF_INET6;
        }
    }
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return UdpSocketError{UdpSocketError::Code::bindFailed, systemError(errno)};
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        any.sin_port = htons(port);
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0) {
            const int error = errno;
            ::close(fd);
            return UdpSocketError{UdpSocketError::Code::bindFailed, systemError(error)};
        }
        *family = AF_INET;
    }
    *descriptor = fd;
    return std::nullopt;
}

bool peerAddress(int family, const QHostAddress &address, quint16 port, sockaddr_storage *peer,
                 socklen_t *length) {
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (family == AF_INET) {
        if (!isIpv4) return false;
        auto &in = reinterpret_cast<sockaddr_in &>(*peer);
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        in.sin_addr.s_addr = htonl(ipv4);
        *length = sizeof in;
        return true;
    }
    auto &in6 = reinterpret_cast<sockaddr_in6 &>(*peer);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port);
    if (isIpv4) {
        // An IPv4 peer of a dual-stack socket is written as its IPv4-mapped address.
        in6.sin6_addr.s6_addr[10] = 0xff;
        in6.sin6_addr.s6_addr[11] = 0xff;
        const quint32 network = htonl(ipv4);
        std::memcpy(&in6.sin6_addr.s6_addr[12], &network, sizeof network);
    } else {
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6.sin6_addr, &bytes, sizeof bytes);
        in6.sin6_scope_id = address.scopeId().isEmpty() ? 0 : address.scopeId().toUInt();
    }
    *length = sizeof in6;
    return true;
}

}  // namespace SystemDatagram
