#include "platform/net/DatagramRound.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <deque>
#include <map>

#include "platform/log/Log.h"
#include "platform/net/SystemDatagram.h"
#include "platform/runtime/BackgroundQueue.h"
#include "platform/runtime/MainQueue.h"

namespace {

const Log datagramRoundLog("DatagramRound");

using Clock = std::chrono::steady_clock;

// Sends between two looks at the replies and at the round's end: a long list must neither keep
// early answers waiting nor an ended round running.
constexpr int kSendsPerSlice = 256;
constexpr int kReadsPerSlice = 1024;

// Without a wake-up descriptor (the process is out of them) the thread looks this often.
constexpr int kFallbackWakeMs = 10;

// Room for the answers of thousands of peers at once (a probe's answer is small).
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

bool mustWait(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS || error == EINTR;
}

// What the thread and the batches on their way to the main queue share. Only the main thread
// writes `wakeFd`, and only the main thread reads it.
struct Link {
    std::atomic<bool> inFlight = false;
    int wakeFd = -1;

    void wake() const {
        if (wakeFd < 0) return;
        const quint64 one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
    }
};

}  // namespace

class DatagramRound::Worker final {
public:
    Worker(QByteArray datagram, std::shared_ptr<const std::vector<QString>> hosts, quint16 port,
           double sendTimeout, double deadline, std::weak_ptr<Delivery> onMain)
        : m_datagram(std::move(datagram)),
          m_hosts(std::move(hosts)),
          m_port(port),
          m_start(Clock::now()),
          m_sendEnd(m_start + toDuration(sendTimeout)),
          m_deadline(m_start + toDuration(deadline)),
          m_onMain(std::move(onMain)),
          m_link(std::make_shared<Link>()) {
        m_link->wakeFd = m_wake.fd;
        // Opened here, so that the socket belongs to the network of the thread that starts
        // the round, as a socket of its own would.
        if (m_port == 0) {
            m_openError = UdpSocketError{UdpSocketError::Code::badParameter, "no port"};
        } else {
            m_openError = SystemDatagram::openSocket(0, &m_fd, &m_family);
            if (!m_openError) {
                // A long list's answers come back in bursts; the system's default buffer holds
                // a few hundred, and any the thread can't read in time, on a busy machine, would
                // be told as servers that never answered. The system caps the size it grants.
                const int wanted = kReceiveBufferBytes;
                ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
            }
        }
        m_queue.run<bool>(
            [this] {
                run();
                return true;
            },
            [](bool) {});
    }

    ~Worker() {
        m_stop = true;
        m_link->wake();
        // Batches still on their way find no descriptor to wake.
        m_link->wakeFd = -1;
    }

private:
    static Clock::duration toDuration(double seconds) {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(std::max(seconds, 0.0)));
    }

    void run() {
        const std::size_t count = m_hosts->size();
        m_reported.assign(count, false);
        m_sentAt.assign(count, Clock::time_point{});
        m_nextAsked.assign(count, 0);
        const int fd = m_fd;
        const int family = m_family;
        if (m_openError) {
            for (std::size_t peer = 0; peer < count; ++peer) {
                report(peer, std::nullopt, m_openError);
            }
        }
        while (!m_stop) {
            bool blocked = false;
            if (fd >= 0 && m_nextSend < count && Clock::now() < m_sendEnd) {
                blocked = sendSlice(fd, family);
            }
            if (fd >= 0) readReplies(fd);
            Clock::time_point now = Clock::now();
            if (now >= m_deadline && m_open > 0) {
                for (std::size_t peer = 0; peer < count; ++peer) {
                    if (!m_reported[peer]) report(peer, std::nullopt, std::nullopt);
                }
            }
            deliver();
            if (m_open == 0 && m_pending.empty() && !m_link->inFlight) break;
            wait(fd, blocked, now);
        }
        if (fd >= 0) ::close(fd);
        // What a long list left behind is let go of here, not on the main thread that ends
        // the round.
        m_expected.clear();
        m_pending.clear();
        std::vector<bool>().swap(m_reported);
        std::vector<Clock::time_point>().swap(m_sentAt);
        std::vector<std::size_t>().swap(m_nextAsked);
        m_hosts.reset();
        if (m_failedSends > 0) {
            MainQueue::async([failed = m_failedSends, error = m_lastSendError] {
                datagramRoundLog.debug(
                    QString("%1 datagram(s) not sent, the last: %2").arg(failed).arg(error));
            });
        }
    }

    // Answers whether the socket's send buffer is full.
    bool sendSlice(int fd, int family) {
        for (int sent = 0; sent < kSendsPerSlice && m_nextSend < m_hosts->size(); ++sent) {
            const std::size_t peer = m_nextSend;
            QHostAddress address;
            if (!address.setAddress((*m_hosts)[peer])) {
                ++m_nextSend;
                report(peer, std::nullopt,
                       UdpSocketError{UdpSocketError::Code::hostNotFound,
                                      (*m_hosts)[peer] + ": not an address"});
                continue;
            }
            sockaddr_storage target{};
            socklen_t length = 0;
            if (!SystemDatagram::peerAddress(family, address, m_port, &target, &length)) {
                ++m_nextSend;
                noteFailedSend(address.toString() + ": no route from this socket's family");
                continue;
            }
            const ssize_t written = ::sendto(
                fd, m_datagram.constData(), static_cast<size_t>(m_datagram.size()),
                MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&target), length);
            if (written == m_datagram.size()) {
                m_sentAt[peer] = Clock::now();
                expect(SystemDatagram::keyOf(target), peer);
                ++m_nextSend;
                continue;
            }
            const int error = written < 0 ? errno : EMSGSIZE;
            if (mustWait(error)) return true;
            // Not reported by itself: the peer stays silent until the deadline, as it would
            // if the datagram had been lost on the way.
            ++m_nextSend;
            noteFailedSend(address.toString() + ": " + SystemDatagram::systemError(error));
        }
        return false;
    }

    void expect(const SystemDatagram::PeerKey &key, std::size_t peer) {
        const auto [entry, added] = m_expected.try_emplace(key, peer, peer);
        if (added) return;
        m_nextAsked[entry->second.second] = peer;
        entry->second.second = peer;
    }

    void noteFailedSend(const QString &error) {
        ++m_failedSends;
        m_lastSendError = error;
    }

    void readReplies(int fd) {
        char buffer[65536];
        for (int read = 0; read < kReadsPerSlice; ++read) {
            sockaddr_storage sender{};
            socklen_t length = sizeof sender;
            const ssize_t received = ::recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                                reinterpret_cast<sockaddr *>(&sender), &length);
            // An error of an unconnected socket (an ICMP answer to one peer, say) tells
            // nothing about the others: they wait on.
            if (received < 0) {
                if (mustWait(errno)) return;
                continue;
            }
            const auto now = Clock::now();
            const auto expected = m_expected.find(SystemDatagram::keyOf(sender));
            // A stranger, or a peer answering more often than it was asked: dropped.
            if (expected == m_expected.end()) continue;
            auto &[first, last] = expected->second;
            const std::size_t peer = first;
            if (peer == last) {
                m_expected.erase(expected);
            } else {
                first = m_nextAsked[peer];
            }
            if (m_reported[peer]) continue;
            report(peer, std::chrono::duration<double>(now - m_sentAt[peer]).count(), std::nullopt);
        }
    }

    void report(std::size_t peer, std::optional<double> time, std::optional<UdpSocketError> error) {
        if (m_reported[peer]) return;
        m_reported[peer] = true;
        --m_open;
        m_pending.push_back({peer, time, std::move(error)});
    }

    // One batch at a time: the next leaves when the main thread has taken the last, so that the
    // batches of a long list take a turn of the event loop each instead of one long turn.
    void deliver() {
        if (m_pending.empty() || m_link->inFlight) return;
        const std::size_t size = std::min(batchLimit, m_pending.size());
        std::vector<Outcome> batch(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(size));
        m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(size));
        m_link->inFlight = true;
        MainQueue::async([onMain = m_onMain, link = m_link, batch = std::move(batch)] {
            const auto deliver = onMain.lock();
            if (!deliver) return;
            (*deliver)(batch);
            link->inFlight = false;
            link->wake();
        });
    }

    void wait(int fd, bool blocked, Clock::time_point now) {
        int timeout = -1;
        const bool sending = fd >= 0 && m_nextSend < m_hosts->size() && now < m_sendEnd;
        if (sending && !blocked) {
            timeout = 0;
        } else if (m_open > 0) {
            const auto until = sending ? std::min(m_sendEnd, m_deadline) : m_deadline;
            const double left = std::chrono::duration<double, std::milli>(until - now).count();
            timeout = static_cast<int>(std::clamp(std::ceil(left), 0.0, 60'000.0));
        }
        if (m_wake.fd < 0 && (timeout < 0 || timeout > kFallbackWakeMs)) timeout = kFallbackWakeMs;
        pollfd watched[2] = {{fd, short(m_open > 0 ? POLLIN | (blocked ? POLLOUT : 0) : 0), 0},
                             {m_wake.fd, POLLIN, 0}};
        ::poll(watched, 2, timeout);
        if (m_wake.fd >= 0) {
            quint64 value = 0;
            [[maybe_unused]] const auto read = ::read(m_wake.fd, &value, sizeof value);
        }
    }

    const QByteArray m_datagram;
    std::shared_ptr<const std::vector<QString>> m_hosts;
    const quint16 m_port;
    const Clock::time_point m_start;
    const Clock::time_point m_sendEnd;
    const Clock::time_point m_deadline;
    const std::weak_ptr<Delivery> m_onMain;
    const std::shared_ptr<Link> m_link;
    // Closed after the thread has ended.
    struct WakeFd {
        const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        ~WakeFd() {
            if (fd >= 0) ::close(fd);
        }
    } m_wake;
    std::atomic<bool> m_stop = false;
    // The socket, closed by the thread when it ends.
    int m_fd = -1;
    int m_family = AF_UNSPEC;
    std::optional<UdpSocketError> m_openError;

    // The thread's own.
    std::vector<bool> m_reported;
    std::vector<Clock::time_point> m_sentAt;
    std::size_t m_open = m_hosts->size();
    std::size_t m_nextSend = 0;
    // Who was sent to at each address and port and not answered yet: the first and the last
    // in the order sent, the others chained from the first through m_nextAsked.
    std::map<SystemDatagram::PeerKey, std::pair<std::size_t, std::size_t>> m_expected;
    std::vector<std::size_t> m_nextAsked;
    std::deque<Outcome> m_pending;
    int m_failedSends = 0;
    QString m_lastSendError;

    // Last, so that it is the first to go: it waits for the thread while the rest still stands.
    BackgroundQueue m_queue;
};

DatagramRound::DatagramRound(QByteArray datagram, std::shared_ptr<const std::vector<QString>> hosts,
                             quint16 port, double sendTimeout, double deadline, Delivery onMain)
    : m_onMain(std::make_shared<Delivery>(std::move(onMain))),
      m_worker(std::make_unique<Worker>(std::move(datagram), std::move(hosts), port, sendTimeout,
                                        deadline, m_onMain)) {}

DatagramRound::~DatagramRound() {
    m_onMain.reset();
    m_worker.reset();
}
