/*
 * Reads one kernel routing table over rtnetlink and reports when a route leaves it. Both uses get
 * their socket from openRouteSocket(), which makes it inside the wanted network namespace; the
 * socket stays there while the calling thread stays where it was. destinations() makes a socket
 * for each call, asks for a dump of each family and keeps the routes of its table. watch() keeps a
 * non-blocking socket subscribed to route changes, whose notifier calls readNews(), which queues
 * at most one report at a time on the main queue.
 */
#include "platform/vpn/KernelRouteTable.h"

#include "platform/runtime/MainQueue.h"

#include <QHostAddress>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sched.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <thread>

namespace {

// Walks the netlink messages in one datagram; `visit` returns false to stop. The kernel's own
// NLMSG_OK compares its unsigned length with a signed count, which clang refuses.
template <typename Visit>
void forEachMessage(const char *buffer, size_t size, Visit visit) {
    size_t offset = 0;
    // The first test keeps the subtraction from wrapping, because the aligned step below can carry
    // the offset past the end.
    while (offset < size && size - offset >= sizeof(nlmsghdr)) {
        const auto *header = reinterpret_cast<const nlmsghdr *>(buffer + offset);
        // A length shorter than the header could keep the loop on the spot, and one longer than
        // what is left would lead reads past the buffer.
        if (header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > size - offset) return;
        if (!visit(header)) return;
        // Messages start at multiples of four bytes: one of 30 bytes moves the offset by 32.
        offset += NLMSG_ALIGN(header->nlmsg_len);
    }
}

// A route socket in the namespace; -1 with the reason when none could be made.
int openRouteSocket(const QString &networkNamespace, unsigned groups, bool nonBlocking,
                    QString *error) {
    int fd = -1;
    QString why;
    const auto make = [&] {
        fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0),
                      NETLINK_ROUTE);
        if (fd < 0) {
            // errno belongs to the thread, so the reason is put into words here, on the thread
            // where the call failed.
            why = QStringLiteral("no route socket: ") + QString::fromLocal8Bit(strerror(errno));
            return;
        }
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        // With no groups the socket gets only the answers to its own requests; with groups the
        // kernel also sends it changes.
        local.nl_groups = groups;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            why = QStringLiteral("the kernel's route news can't be had: ") +
                  QString::fromLocal8Bit(strerror(errno));
            ::close(fd);
            // The caller must not get the number of a closed descriptor, which may soon belong to
            // something else.
            fd = -1;
        }
    };
    if (!runInNetworkNamespace(networkNamespace, make, &why)) fd = -1;
    if (fd < 0 && error) *error = why;
    return fd;
}

// The table a route message is of: the attribute where the number doesn't fit the header.
int routeTable(const nlmsghdr *header, const rtmsg *route) {
    int table = route->rtm_table;
    // RTA_NEXT takes each attribute's size off this count, and RTA_OK ends the loop when too
    // little is left.
    int length = int(RTM_PAYLOAD(header));
    for (const rtattr *attribute = RTM_RTA(route); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == RTA_TABLE && RTA_PAYLOAD(attribute) >= sizeof(quint32))
            table = int(*static_cast<const quint32 *>(RTA_DATA(attribute)));
    }
    return table;
}

QString destination(const nlmsghdr *header, const rtmsg *route) {
    QHostAddress address(route->rtm_family == AF_INET6 ? QHostAddress::AnyIPv6
                                                       : QHostAddress::AnyIPv4);
    int length = int(RTM_PAYLOAD(header));
    for (const rtattr *attribute = RTM_RTA(route); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type != RTA_DST) continue;
        if (route->rtm_family == AF_INET && RTA_PAYLOAD(attribute) == 4) {
            quint32 value = 0;
            memcpy(&value, RTA_DATA(attribute), 4);
            // The attribute is in network byte order, while setAddress() takes an IPv4 number in
            // the host's order.
            address.setAddress(ntohl(value));
        } else if (route->rtm_family == AF_INET6 && RTA_PAYLOAD(attribute) == 16) {
            address.setAddress(static_cast<const quint8 *>(RTA_DATA(attribute)));
        }
    }
    return address.toString() + QLatin1Char('/') + QString::number(route->rtm_dst_len);
}

}  // namespace

bool runInNetworkNamespace(const QString &networkNamespace, const std::function<void()> &work,
                           QString *error) {
    if (networkNamespace.isEmpty()) {
        work();
        return true;
    }
    // A namespace belongs to a thread: one of its own enters it.
    QString why;
    std::thread enter([&] {
        const QByteArray path = QStringLiteral("/run/netns/%1").arg(networkNamespace).toLocal8Bit();
        const int ns = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
            // The reason is taken before close(), which could change errno.
            why = QStringLiteral("network namespace %1: %2")
                      .arg(networkNamespace, QString::fromLocal8Bit(strerror(errno)));
            if (ns >= 0) ::close(ns);
            return;
        }
        ::close(ns);
        work();
    });
    // The caller waits here until the work is done. This keeps the captured references valid, and
    // it means the work must not wait for the calling thread.
    enter.join();
    if (!why.isEmpty() && error) *error = why;
    // This tells only whether the namespace was entered; a failure inside the work is for the work
    // itself to report, as openRouteSocket() does through its descriptor.
    return why.isEmpty();
}

KernelRouteTable::KernelRouteTable(int table, QString networkNamespace)
    : m_table(table), m_namespace(std::move(networkNamespace)) {}

KernelRouteTable::~KernelRouteTable() {
    *m_alive = false;
    stopWatching();
}

std::optional<QSet<QString>> KernelRouteTable::destinations(QString *error) const {
    const int fd = openRouteSocket(m_namespace, 0, false, error);
    if (fd < 0) return std::nullopt;
    // The kernel answers a dump at once; the time-out only guards against one that doesn't.
    const timeval patience{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    QSet<QString> found;
    bool complete = true;
    // A netlink socket runs one dump at a time, so the IPv4 answer is read to its end before IPv6
    // is asked for.
    for (const int family : {AF_INET, AF_INET6}) {
        struct {
            nlmsghdr header;
            rtmsg route;
        } request{};
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
        request.header.nlmsg_type = RTM_GETROUTE;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.header.nlmsg_seq = quint32(family);
        request.route.rtm_family = quint8(family);
        if (::send(fd, &request, request.header.nlmsg_len, 0) < 0) {
            complete = false;
            break;
        }
        bool done = false;
        while (!done) {
            alignas(nlmsghdr) char buffer[32768];
            const ssize_t size = ::recv(fd, buffer, sizeof buffer, 0);
            // The time-out ends up here too, as a failed recv(), and counts as an incomplete
            // answer.
            if (size <= 0) {
                complete = false;
                break;
            }
            forEachMessage(buffer, size_t(size), [&](const nlmsghdr *header) {
                if (header->nlmsg_type == NLMSG_DONE) {
                    done = true;
                    return false;
                }
                if (header->nlmsg_type == NLMSG_ERROR) {
                    done = true;
                    complete = false;
                    return false;
                }
                if (header->nlmsg_type != RTM_NEWROUTE) return true;
                const auto *route = static_cast<const rtmsg *>(NLMSG_DATA(header));
                // The request names no table, so routes of other tables arrive as well and are
                // dropped here. Two routes to one destination, with different metrics say, become
                // one entry.
                if (routeTable(header, route) == m_table) found.insert(destination(header, route));
                return true;
            });
        }
        if (!complete) break;
    }
    // Saved before close() can overwrite it.
    const int failure = errno;
    ::close(fd);
    // A partial set would make routes that are there look missing, so it is thrown away. An empty
    // set, in contrast, is a valid answer: the table has no routes.
    if (!complete) {
        if (error)
            *error = QStringLiteral("the kernel's routes can't be read: ") +
                     QString::fromLocal8Bit(strerror(failure));
        return std::nullopt;
    }
    return found;
}

bool KernelRouteTable::watch(std::function<void()> removed, QString *error) {
    // The earlier watch ends first, so after a failure here no watch is left at all.
    stopWatching();
    // Non-blocking, because readNews() reads until the socket has nothing more and would otherwise
    // hang on the last recv().
    m_newsFd = openRouteSocket(m_namespace, RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE, true, error);
    if (m_newsFd < 0) return false;
    m_removed = std::move(removed);
    m_notifier = std::make_unique<QSocketNotifier>(m_newsFd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readNews(); });
    return true;
}

void KernelRouteTable::stopWatching() {
    // The notifier goes before its descriptor is closed, so it is not left watching a number that
    // may be reused.
    m_notifier.reset();
    if (m_newsFd >= 0) ::close(m_newsFd);
    m_newsFd = -1;
    // A report already queued then finds no callback and does nothing; if watch() was called again
    // meanwhile, it runs the new callback.
    m_removed = nullptr;
}

void KernelRouteTable::readNews() {
    bool gone = false;
    for (;;) {
        alignas(nlmsghdr) char buffer[16384];
        const ssize_t size = ::recv(m_newsFd, buffer, sizeof buffer, 0);
        if (size < 0) {
            // News the socket had no room for may have told of a removal.
            if (errno == ENOBUFS) {
                gone = true;
                // The overflow is reported once, and messages still in the socket can be read
                // after it.
                continue;
            }
            break;
        }
        if (size == 0) break;
        forEachMessage(buffer, size_t(size), [&](const nlmsghdr *header) {
            if (header->nlmsg_type != RTM_DELROUTE) return true;
            const auto *route = static_cast<const rtmsg *>(NLMSG_DATA(header));
            // Once a removal is found the tables of later messages aren't looked up, but the
            // socket is still emptied.
            gone = gone || routeTable(header, route) == m_table;
            return true;
        });
    }
    if (!gone || m_reportQueued) return;
    // One word for a burst: a tunnel's end takes many routes at once.
    m_reportQueued = true;
    // The object may be destroyed before the main queue gets to this; the weak pointer has then
    // expired and no member is touched.
    MainQueue::async([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.lock()) return;
        // Cleared before the callback, so a removal read from then on queues a report of its own.
        m_reportQueued = false;
        if (m_removed) m_removed();
    });
}
