// Probing a long candidate list on loopback: how long until every datagram has left, until
// the first reply, and until the list is sorted and the first attempt starts. Each round also
// runs the floor a burst cannot beat, a loop that opens one socket per candidate and sends, and
// compares the processor time (all threads) each took until the last datagram had left.
// Left out: name resolution (the candidates are addresses), a real network's loss and delay
// (loopback), and the tunnel start after the sort, which a stand-in VPN manager only marks.
#include "bench/support/Figures.h"

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <algorithm>
#include <vector>

#include "api/client/Keychain.h"
#include "app/core/connection/ConnectionManager.h"
#include "platform/secretstore/InMemorySecretStore.h"
#include "platform/vpn/SystemVpnManager.h"

namespace {

using BenchFigures::median;
using BenchFigures::processCpuMilliseconds;

constexpr const char *kService = "com.quorlin.osx.token";

QElapsedTimer g_clock;
double elapsedMs() {
    return g_clock.nsecsElapsed() / 1e6;
}

struct Marks {
    int sent = 0;
    double lastSentCpuMs = -1;
    int received = 0;
    double lastSentMs = -1;
    double firstReplyMs = -1;
    double sortedMs = -1;
};
Marks g_marks;

// Answers every datagram at once.
class Responder final {
public:
    Responder() {
        m_socket.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, &m_socket, [this] {
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = m_socket.receiveDatagram();
                ++m_answered;
                m_socket.writeDatagram("answer", datagram.senderAddress(),
                                       static_cast<quint16>(datagram.senderPort()));
            }
        });
    }
    quint16 port() const { return m_socket.localPort(); }
    int answered() const { return m_answered; }

private:
    QUdpSocket m_socket;
    int m_answered = 0;
};

// The probes' own socket (the burst's shared one), sent to the responder's port instead of the
// IKE port, with the moments of the first reply and the last send noted on the way to the probe.
class MarkingSocket final : public UdpSocket, private UdpSocketDelegate {
public:
    MarkingSocket(UdpSocketDelegate *delegate, quint16 port)
        : m_inner(UdpSocket::makeForBurst(this)), m_delegate(delegate), m_port(port) {}

    std::optional<UdpSocketError> bind(quint16 port) override { return m_inner->bind(port); }
    std::optional<UdpSocketError> receiveOnce() override { return m_inner->receiveOnce(); }
    void send(const QByteArray &data, const QString &host, quint16, double timeout,
              long tag) override {
        m_inner->send(data, host, m_port, timeout, tag);
    }
    void close() override { m_inner->close(); }
    quint16 localPort() const override { return m_inner->localPort(); }

private:
    void udpSocketDidSendData(UdpSocket &, long tag) override {
        ++g_marks.sent;
        g_marks.lastSentMs = elapsedMs();
        g_marks.lastSentCpuMs = processCpuMilliseconds();
        m_delegate->udpSocketDidSendData(*this, tag);
    }
    void udpSocketDidNotSendData(UdpSocket &, long tag, const UdpSocketError &error) override {
        m_delegate->udpSocketDidNotSendData(*this, tag, error);
    }
    void udpSocketDidReceiveData(UdpSocket &, const QByteArray &data, const QHostAddress &address,
                                 quint16 port) override {
        if (g_marks.received++ == 0) g_marks.firstReplyMs = elapsedMs();
        m_delegate->udpSocketDidReceiveData(*this, data, address, port);
    }
    void udpSocketDidNotConnect(UdpSocket &, const std::optional<UdpSocketError> &error) override {
        m_delegate->udpSocketDidNotConnect(*this, error);
    }

    std::unique_ptr<UdpSocket> m_inner;
    UdpSocketDelegate *m_delegate;
    quint16 m_port;
};

// A system VPN that notes when the first attempt reaches it (the list has been sorted by
// then) and otherwise does nothing.
class MarkingVpnManager final : public SystemVpnManager {
public:
    MarkingVpnManager() {
        profile().localizedDescription = "Quorlin (IKEV2)";
        setStatus(SystemVpnStatus::disconnected);
    }
    void loadFromPreferences(Completion completion) override {
        if (g_marks.sortedMs < 0 && g_marks.received > 0) g_marks.sortedMs = elapsedMs();
        completion(std::nullopt);
    }
    void saveToPreferences(Completion completion) override {
        m_saved = profile();
        completion(std::nullopt);
    }
    void removeFromPreferences(Completion completion) override { completion(std::nullopt); }
    std::optional<SystemVpnError> startVpnTunnel() override { return std::nullopt; }
    void stopVpnTunnel() override {}

private:
    SystemVpnProfile m_saved;
};

// The floor: per candidate a dual-stack socket, its bind and one send of the probe's request,
// the descriptors closed after the last send. Answers the processor time it took.
double openSocketPerCandidateAndSend(int count, quint16 port) {
    const QByteArray &request = Ikev2Ping::payload();
    sockaddr_in6 peer{};
    peer.sin6_family = AF_INET6;
    peer.sin6_port = htons(port);
    peer.sin6_addr.s6_addr[10] = 0xff;
    peer.sin6_addr.s6_addr[11] = 0xff;
    peer.sin6_addr.s6_addr[12] = 127;
    peer.sin6_addr.s6_addr[15] = 1;
    std::vector<int> sockets;
    sockets.reserve(static_cast<std::size_t>(count));
    const double start = processCpuMilliseconds();
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        any.sin6_addr = in6addr_any;
        ::bind(fd, reinterpret_cast<const sockaddr *>(&any), sizeof any);
        ::sendto(fd, request.constData(), static_cast<size_t>(request.size()), MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr *>(&peer), sizeof peer);
        sockets.push_back(fd);
    }
    const double cpu = processCpuMilliseconds() - start;
    for (const int fd : sockets) ::close(fd);
    return cpu;
}

void BM_ProbeCandidates(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    Responder responder;
    InMemorySecretStore secrets;
    MarkingVpnManager vpn;
    SecretStore::setShared(&secrets);
    SystemVpnManager::setShared(&vpn);
    Keychain::setPassword(kService, "access-token", "token-secret");
    Keychain::resetRequiresUserInteraction(kService);

    ConnectionManager::Services services;
    const quint16 port = responder.port();
    services.makePing = [port] {
        return Ikev2Ping::make(
            [port](UdpSocketDelegate *delegate) -> std::unique_ptr<UdpSocket> {
                return std::make_unique<MarkingSocket>(delegate, port);
            },
            Scheduler::shared());
    };
    ConnectionManager manager(kService, services);
    manager.setShowVpnProfileInstallView(false);
    QCoreApplication::processEvents();

    double call = 0, sent = 0, firstReply = 0, sorted = 0;
    std::vector<double> anchorCpu, burstCpu;
    for (auto _ : state) {
        state.PauseTiming();
        anchorCpu.push_back(openSocketPerCandidateAndSend(count, port));
        // The responder answers the floor's datagrams now, not during the burst; those that
        // overflowed its buffer are lost, so it is done once it has been quiet for a while.
        for (int before = -1; before != responder.answered();) {
            before = responder.answered();
            QElapsedTimer quiet;
            quiet.start();
            while (quiet.elapsed() < 20) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        state.ResumeTiming();

        std::vector<std::shared_ptr<ServerItem>> servers;
        for (int i = 0; i < count; ++i) {
            servers.push_back(std::make_shared<ServerItem>(
                i, QString("server %1").arg(i), "DE", std::nullopt, std::nullopt, "127.0.0.1",
                std::nullopt, false, std::nullopt, false, LocationCategory::general));
        }
        g_marks = {};
        const double cpuStart = processCpuMilliseconds();
        g_clock.start();
        manager.connectToServers(servers, UILocation{}, ConnectionInitiator::user, {});
        const double returned = elapsedMs();
        while (g_marks.sortedMs < 0 || g_marks.sent < count) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        state.PauseTiming();
        call += returned;
        sent += g_marks.lastSentMs;
        burstCpu.push_back(g_marks.lastSentCpuMs - cpuStart);
        firstReply += g_marks.firstReplyMs;
        sorted += g_marks.sortedMs;
        // Let the other replies in before the next round.
        QElapsedTimer drain;
        drain.start();
        while (g_marks.received < count && drain.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        manager.disconnect();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["call_returned_ms"] = call / runs;
    state.counters["all_sent_ms"] = sent / runs;
    state.counters["first_reply_ms"] = firstReply / runs;
    state.counters["sorted_ms"] = sorted / runs;
    state.counters["sorted_after_first_reply_ms"] = (sorted - firstReply) / runs;
    // The processor times as medians: a round that another process slowed moves them less.
    const double burstMedian = median(burstCpu);
    const double anchorMedian = median(anchorCpu);
    state.counters["all_sent_cpu_ms"] = burstMedian;
    state.counters["socket_per_candidate_cpu_ms"] = anchorMedian;
    state.counters["all_sent_cpu_ratio"] = anchorMedian > 0 ? burstMedian / anchorMedian : 0;

    SystemVpnManager::setShared(nullptr);
    SecretStore::setShared(nullptr);
}

BENCHMARK(BM_ProbeCandidates)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    // One socket per candidate: a thousand of them need more than the usual 1024 descriptors.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
