#include "app/core/connection/Ikev2Ping.h"

#include <algorithm>
#include <map>
#include <utility>

#include "platform/log/Log.h"
#include "platform/runtime/MainQueue.h"

namespace {

const Log ikev2PingLog("Ikev2Ping");

// An IKE_SA_INIT request (RFC 7296) offering AES-CBC-256, HMAC-SHA2-256 and MODP-1024. Only the
// arrival of an answer is measured, so the key-exchange value, the nonce and the two NAT
// detection hashes are fixed bytes and the same request goes to every server.
// clang-format off
constexpr unsigned char kIkeInitiatorPayload[304] = {
    // IKE header: initiator SPI, responder SPI, next payload SA, version 2.0, IKE_SA_INIT,
    // initiator flag, message ID 0, length 304
    0xbb, 0x27, 0x46, 0x34, 0x3c, 0xd8, 0xbe, 0xfa,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x21, 0x20, 0x22, 0x08, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x01, 0x30,
    // SA payload, next KE, length 48
    0x22, 0x00, 0x00, 0x30,
    // the only proposal: length 44, number 1, protocol IKE, no SPI, 4 transforms
    0x00, 0x00, 0x00, 0x2c, 0x01, 0x01, 0x00, 0x04,
    // ENCR_AES_CBC with a 256-bit key
    0x03, 0x00, 0x00, 0x0c, 0x01, 0x00, 0x00, 0x0c,
    0x80, 0x0e, 0x01, 0x00,
    // PRF_HMAC_SHA2_256
    0x03, 0x00, 0x00, 0x08, 0x02, 0x00, 0x00, 0x05,
    // AUTH_HMAC_SHA2_256_128
    0x03, 0x00, 0x00, 0x08, 0x03, 0x00, 0x00, 0x0c,
    // Diffie-Hellman group 2 (last transform)
    0x00, 0x00, 0x00, 0x08, 0x04, 0x00, 0x00, 0x02,
    // KE payload, next nonce, length 136, group 2
    0x28, 0x00, 0x00, 0x88, 0x00, 0x02, 0x00, 0x00,
    // key-exchange value, 1024 bits
    0xe9, 0x8e, 0x1a, 0x65, 0xeb, 0x81, 0xba, 0xae,
    0xe9, 0xd5, 0x30, 0x0e, 0x27, 0x09, 0x6d, 0x63,
    0xbf, 0x4b, 0xb2, 0x4f, 0xaa, 0x25, 0xc8, 0x25,
    0xd4, 0x4d, 0xe3, 0x2c, 0x99, 0xca, 0x42, 0xdb,
    0x0d, 0x82, 0x7d, 0xc0, 0x78, 0x05, 0xaa, 0xc9,
    0xad, 0x9c, 0xcd, 0x45, 0xa3, 0xc3, 0x01, 0x5a,
    0xf1, 0x15, 0xc1, 0xc2, 0xda, 0x76, 0x11, 0x22,
    0x81, 0x10, 0x9d, 0x50, 0x3e, 0x0f, 0xa7, 0x0f,
    0xa4, 0x51, 0x18, 0x03, 0xf2, 0x7e, 0x79, 0xf4,
    0xe1, 0x7a, 0x55, 0x50, 0x78, 0x26, 0x9e, 0xf8,
    0xee, 0xf0, 0x2f, 0x1b, 0x9c, 0x73, 0x86, 0xcb,
    0x89, 0x73, 0x82, 0x5b, 0xe3, 0x5a, 0x71, 0x69,
    0x0d, 0x90, 0x7a, 0x65, 0x01, 0x94, 0x03, 0x6e,
    0xc5, 0x82, 0x8c, 0xee, 0xe9, 0x4e, 0x81, 0x16,
    0xf0, 0x0d, 0xb3, 0x83, 0x82, 0x61, 0xc1, 0x59,
    0x15, 0xf2, 0xa4, 0x26, 0x89, 0x19, 0x72, 0x73,
    // nonce payload, next notify, length 20
    0x29, 0x00, 0x00, 0x14, 0x64, 0x8f, 0x8e, 0x19,
    0x3a, 0x06, 0xc3, 0x07, 0x67, 0xe7, 0x1f, 0xb3,
    0x2a, 0x4a, 0xb2, 0xab,
    // notify REDIRECT_SUPPORTED
    0x29, 0x00, 0x00, 0x08, 0x00, 0x00, 0x40, 0x16,
    // notify NAT_DETECTION_SOURCE_IP with its hash
    0x29, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x40, 0x04,
    0x9a, 0xb7, 0xf6, 0x62, 0x0e, 0x82, 0x1d, 0xea,
    0x76, 0xe1, 0xa7, 0x90, 0xa1, 0x1e, 0x0e, 0x8d,
    0x17, 0x22, 0xf9, 0x39,
    // notify NAT_DETECTION_DESTINATION_IP with its hash
    0x29, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x40, 0x05,
    0x3d, 0xe4, 0x10, 0xb7, 0x2f, 0x84, 0xeb, 0x3c,
    0x31, 0x4f, 0x85, 0x61, 0xbc, 0x79, 0x20, 0xd6,
    0xaf, 0x9f, 0x60, 0xc5,
    // notify IKEV2_FRAGMENTATION_SUPPORTED, last payload
    0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x40, 0x2e,
};
// clang-format on

// Deadlines this close count as one moment, far below what any timer can tell apart.
constexpr double kSameMoment = 1e-9;

// The time-outs of every waiting probe on one scheduler timer, armed for the earliest: a burst
// of a thousand probes costs one timer instead of a thousand. Each probe's entry is a Timer of
// its own, valid until it has fired or been invalidated, as a timer of the scheduler would be.
// The armed timer holds the queue, and the queue its entries, so a waiting probe is kept alive
// by the scheduler as before.
class DeadlineQueue final : public std::enable_shared_from_this<DeadlineQueue> {
public:
    explicit DeadlineQueue(Scheduler &scheduler) : m_scheduler(scheduler) {}

    // The queue of `scheduler`'s deadlines, made when none is waiting.
    static std::shared_ptr<DeadlineQueue> of(Scheduler &scheduler) {
        static std::weak_ptr<DeadlineQueue> current;
        static Scheduler *currentScheduler = nullptr;
        auto queue = current.lock();
        if (queue && currentScheduler == &scheduler) return queue;
        queue = std::make_shared<DeadlineQueue>(scheduler);
        current = queue;
        currentScheduler = &scheduler;
        return queue;
    }

    std::shared_ptr<Timer> add(double interval, TimerBlock block);

private:
    class Entry;
    using Entries = std::multimap<double, std::shared_ptr<Entry>>;

    void remove(Entries::iterator position);
    void fire();
    void arm();

    Scheduler &m_scheduler;
    // By due time; entries due together stay in the order they were added.
    Entries m_entries;
    std::weak_ptr<Timer> m_armed;
    double m_armedDue = 0;
};

class DeadlineQueue::Entry final : public Timer {
public:
    Entry(std::weak_ptr<DeadlineQueue> queue, double interval, TimerBlock block)
        : m_queue(std::move(queue)), m_interval(interval), m_block(std::move(block)) {}

    void invalidate() override {
        if (!m_valid) return;
        m_valid = false;
        const auto queue = m_queue.lock();
        if (queue && m_queued) {
            m_queued = false;
            queue->remove(m_position);
        }
    }
    bool isValid() const override { return m_valid; }
    double interval() const override { return m_interval; }

    std::weak_ptr<DeadlineQueue> m_queue;
    double m_interval;
    TimerBlock m_block;
    Entries::iterator m_position;
    bool m_queued = false;
    bool m_valid = true;
};

std::shared_ptr<Timer> DeadlineQueue::add(double interval, TimerBlock block) {
    auto entry = std::make_shared<Entry>(weak_from_this(), interval, std::move(block));
    entry->m_position = m_entries.emplace(m_scheduler.now() + interval, entry);
    entry->m_queued = true;
    arm();
    return entry;
}

void DeadlineQueue::remove(Entries::iterator position) {
    // Disarming may drop the last reference to this queue.
    const auto self = shared_from_this();
    m_entries.erase(position);
    // An armed timer whose entry went is left to fire and find nothing due; only an empty
    // queue gives its timer back.
    if (!m_entries.empty()) return;
    if (const auto armed = m_armed.lock()) armed->invalidate();
    m_armed.reset();
}

void DeadlineQueue::fire() {
    const auto self = shared_from_this();
    m_armed.reset();
    // The armed delay is a difference of times, whose rounding may wake the queue a hair before
    // the entry it was armed for.
    const double now = m_scheduler.now() + kSameMoment;
    while (!m_entries.empty() && m_entries.begin()->first <= now) {
        const auto entry = m_entries.begin()->second;
        m_entries.erase(m_entries.begin());
        entry->m_queued = false;
        // Valid while its block runs, and spent after, as a one-shot timer of the scheduler.
        if (entry->m_valid) entry->m_block(*entry);
        entry->m_valid = false;
    }
    arm();
}

void DeadlineQueue::arm() {
    if (m_entries.empty()) return;
    const double due = m_entries.begin()->first;
    const auto armed = m_armed.lock();
    if (armed && armed->isValid() && m_armedDue <= due) return;
    if (armed) armed->invalidate();
    m_armedDue = due;
    m_armed = m_scheduler.scheduledTimer(std::max(due - m_scheduler.now(), 0.0), false,
                                         [queue = shared_from_this()](Timer &) { queue->fire(); });
}

quint64 nextSerial() {
    static quint64 serial = 0;
    return ++serial;
}

// A candidate list starts its probes in one go: the log gets one line per burst (the probes
// started before the main queue next turns) instead of one per datagram.
void noteSent() {
    static int sent = 0;
    if (sent++ > 0) return;
    MainQueue::async([] {
        ikev2PingLog.debug(
            QString("\"UDP Ping send\" to %1 server(s)").arg(std::exchange(sent, 0)));
    });
}

}  // namespace

const QByteArray &Ikev2Ping::payload() {
    static const QByteArray bytes(reinterpret_cast<const char *>(kIkeInitiatorPayload),
                                  sizeof kIkeInitiatorPayload);
    return bytes;
}

std::shared_ptr<Ikev2Ping> Ikev2Ping::make() {
    return make(&UdpSocket::makeForBurst, Scheduler::shared());
}

std::shared_ptr<Ikev2Ping> Ikev2Ping::make(UdpSocket::Maker makeSocket, Scheduler &scheduler) {
    return std::make_shared<Ikev2Ping>(Token{}, std::move(makeSocket), scheduler);
}

Ikev2Ping::Ikev2Ping(Token, UdpSocket::Maker makeSocket, Scheduler &scheduler)
    : m_ikeInitiatorPayload(payload()),
      m_client(makeSocket ? makeSocket(this) : nullptr),
      m_serial(nextSerial()),
      m_scheduler(scheduler) {}

Ikev2Ping::~Ikev2Ping() = default;

const QUuid &Ikev2Ping::uniqueID() const {
    if (!m_uniqueID) m_uniqueID = QUuid::createUuid();
    return *m_uniqueID;
}

void Ikev2Ping::ping(const QString &host, int port, double timeout) {
    if (m_started) {
        ikev2PingLog.error("a probe measures once; ping ignored for " + host);
        return;
    }
    m_started = true;
    if (port < 1 || port > 65535) {
        failAtOnce({UdpSocketError::Code::badParameter, "port " + QString::number(port)});
        return;
    }
    if (!m_client) {
        failAtOnce({UdpSocketError::Code::bindFailed, "no socket"});
        return;
    }
    if (auto error = m_client->bind(0)) {
        failAtOnce(*error);
        return;
    }
    if (auto error = m_client->receiveOnce()) {
        failAtOnce(*error);
        return;
    }
    m_client->send(m_ikeInitiatorPayload, host, static_cast<quint16>(port), timeout, 0);
    m_timeoutTimer = DeadlineQueue::of(m_scheduler)
                         ->add(timeout + replyGrace, [self = shared_from_this()](Timer &) {
                             self->udpSocketTimedOutWithDidNotConnect({});
                         });
    noteSent();
}

void Ikev2Ping::udpSocketTimedOutWithDidNotConnect(const std::optional<UdpSocketError> &error) {
    // Invalidating the timer may drop the last reference to this probe.
    const auto self = shared_from_this();
    if (!isWaiting()) return;
    timeoutTimer()->invalidate();
    m_start.reset();
    report(std::nullopt, error);
}

void Ikev2Ping::udpSocketDidSendData(UdpSocket &, long) {
    m_start = m_scheduler.now();
}

void Ikev2Ping::udpSocketDidNotSendData(UdpSocket &, long, const UdpSocketError &error) {
    // Not reported by itself: the time-out reports it as no reply.
    ikev2PingLog.debug("UDP Ping not sent: " + error.description());
}

void Ikev2Ping::udpSocketDidReceiveData(UdpSocket &, const QByteArray &, const QHostAddress &,
                                        quint16) {
    const auto self = shared_from_this();
    if (!isWaiting()) return;
    timeoutTimer()->invalidate();
    std::optional<double> time;
    if (m_start) time = m_scheduler.now() - *m_start;
    m_start.reset();
    report(time, std::nullopt);
}

void Ikev2Ping::udpSocketDidNotConnect(UdpSocket &, const std::optional<UdpSocketError> &error) {
    udpSocketTimedOutWithDidNotConnect(error);
}

bool Ikev2Ping::isWaiting() const {
    const auto timer = timeoutTimer();
    return timer && timer->isValid();
}

void Ikev2Ping::failAtOnce(const UdpSocketError &error) {
    ikev2PingLog.debug("UDP Ping failed: " + error.description());
    MainQueue::async([self = shared_from_this(), error] { self->report(std::nullopt, error); });
}

void Ikev2Ping::report(std::optional<double> time, std::optional<UdpSocketError> error) {
    // Nothing more can arrive; give the descriptor back now rather than when the last holder
    // lets go.
    if (m_client) m_client->close();
    if (auto completion = std::exchange(onCompletion, nullptr)) completion(time, error);
    if (auto listener = observer.lock()) listener->pingDidFinish(*this, time);
}
