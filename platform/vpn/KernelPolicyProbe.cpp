/*
 * Asks the kernel, for IPv4 and then IPv6, whether a datagram could leave the machine, and from
 * which address. look() runs both questions inside the chosen network namespace. For each family
 * lookAtFamily() goes through candidate destinations until one has a route, and lookAt() decides
 * the answer for one destination. That answer comes from connecting a UDP socket, first with the
 * kernel's own choice of source and then, if that choice is a tunnel's address, from each other
 * address of the machine. Nothing is kept between calls.
 */
#include "platform/vpn/KernelPolicyProbe.h"

#include "platform/vpn/KernelRouteTable.h"

#include <QHostAddress>
#include <QList>

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Way = KernelPolicyProbe::Way;

// The discard port of a documentation address: nothing would answer even if it left.
const quint16 kProbePort = 9;

// What connect() says of a datagram from `source` (any, when null) to `destination`; the
// address it would leave from in `from` when it would leave.
Way connectWay(const QHostAddress &destination, const QHostAddress &source, QString *from) {
    const bool ipv6 = destination.protocol() == QAbstractSocket::IPv6Protocol;
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Way::noRoute;
    sockaddr_storage local{}, remote{};
    // Set by fill() and shared by bind() and connect(). That works because source and destination
    // must be of one family, which the callers see to.
    socklen_t size = 0;
    const auto fill = [&](sockaddr_storage &storage, const QHostAddress &address, quint16 port) {
        if (ipv6) {
            auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(port);
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
            size = sizeof(sockaddr_in6);
        } else {
            auto *in = reinterpret_cast<sockaddr_in *>(&storage);
            in->sin_family = AF_INET;
            in->sin_port = htons(port);
            in->sin_addr.s_addr = htonl(address.toIPv4Address());
            size = sizeof(sockaddr_in);
        }
    };
    fill(remote, destination, kProbePort);
    // Port 0 lets the kernel pick a free local port.
    if (!source.isNull()) fill(local, source, 0);
    // An address that can't be bound (one still being checked for duplicates) sends nothing.
    const bool bound =
        source.isNull() || ::bind(fd, reinterpret_cast<sockaddr *>(&local), size) == 0;
    Way way = Way::noRoute;
    if (bound && ::connect(fd, reinterpret_cast<sockaddr *>(&remote), size) == 0) {
        way = Way::open;
        sockaddr_storage chosen{};
        socklen_t chosenSize = sizeof chosen;
        // A connected UDP socket already has its source address, so the kernel's choice can be
        // read back here. If that fails the way is still open, only with an empty source.
        if (from && ::getsockname(fd, reinterpret_cast<sockaddr *>(&chosen), &chosenSize) == 0)
            *from = QHostAddress(reinterpret_cast<const sockaddr *>(&chosen)).toString();
    } else if (bound && errno == EPERM) {
        // Looking at `bound` first makes sure errno comes from connect(), not from bind(). Other
        // errors, such as an unreachable network, stay noRoute.
        way = Way::held;
    }
    ::close(fd);
    return way;
}

// The machine's addresses of the family that reach beyond it (no loopback, no link-local).
QList<QHostAddress> ownAddresses(int family) {
    QList<QHostAddress> found;
    ifaddrs *list = nullptr;
    // A list that can't be read looks like a machine without addresses, so lookAt() then ends with
    // noRoute.
    if (::getifaddrs(&list) != 0) return found;
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != family) continue;
        const QHostAddress address(entry->ifa_addr);
        if (address.isLoopback() || address.isLinkLocal()) continue;
        found << address;
    }
    ::freeifaddrs(list);
    return found;
}

KernelPolicyProbe::Family lookAt(const QHostAddress &destination,
                                 const QStringList &tunnelSources) {
    KernelPolicyProbe::Family result;
    result.way = connectWay(destination, {}, &result.source);
    // The comparison is of text, so the tunnel's addresses must be written as
    // QHostAddress::toString() writes them.
    if (result.way != Way::open || !tunnelSources.contains(result.source)) return result;
    // The tunnel takes what the kernel sends by itself: every other address is the block's.
    result = {};
    const int family = destination.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET;
    for (const QHostAddress &address : ownAddresses(family)) {
        if (tunnelSources.contains(address.toString())) continue;
        const Way way = connectWay(destination, address, nullptr);
        // One address that gets out settles it: with the first address held and the second open,
        // the answer is open with the second.
        if (way == Way::open) return {Way::open, address.toString()};
        // Held outranks noRoute but doesn't end the loop, since a later address may still be open.
        if (way == Way::held) result.way = Way::held;
    }
    return result;
}

KernelPolicyProbe::Family lookAtFamily(bool ipv6, const QStringList &tunnelSources,
                                       const QStringList &destinations) {
    // The documentation address comes first; the caller's destinations are tried only while the
    // answer is noRoute.
    QList<QHostAddress> targets{QHostAddress(ipv6 ? "2001:db8::1" : "192.0.2.1")};
    for (const QString &text : destinations) {
        const QHostAddress address(text);
        // Text that is no numeric address, a host name for one, gives a null address and is passed
        // over.
        if (!address.isNull() && (address.protocol() == QAbstractSocket::IPv6Protocol) == ipv6)
            targets << address;
    }
    KernelPolicyProbe::Family result;
    for (const QHostAddress &target : targets) {
        result = lookAt(target, tunnelSources);
        if (result.way != Way::noRoute) break;
    }
    return result;
}

QString wayText(const KernelPolicyProbe::Family &family) {
    switch (family.way) {
        case Way::open:
            return QStringLiteral("leaves from ") + family.source;
        case Way::held:
            return QStringLiteral("held");
        case Way::noRoute:
            return QStringLiteral("no way out");
    }
    return {};
}

}  // namespace

KernelPolicyProbe::KernelPolicyProbe(QString networkNamespace)
    : m_namespace(std::move(networkNamespace)) {}

std::optional<KernelPolicyProbe::Look> KernelPolicyProbe::look(const QStringList &tunnelSources,
                                                               const QStringList &destinations,
                                                               QString *error) const {
    Look look;
    // The work may run on another thread, but it has ended before this returns, so it can write to
    // `look` by reference without a lock.
    const bool entered = runInNetworkNamespace(
        m_namespace,
        [&] {
            look.ipv4 = lookAtFamily(false, tunnelSources, destinations);
            look.ipv6 = lookAtFamily(true, tunnelSources, destinations);
        },
        error);
    // Only a namespace that can't be entered gives nothing; a socket that can't be made shows up
    // as noRoute within the answer.
    if (!entered) return std::nullopt;
    return look;
}

QString KernelPolicyProbe::describe(const Look &look) {
    return QStringLiteral("IPv4 %1, IPv6 %2").arg(wayText(look.ipv4), wayText(look.ipv6));
}
