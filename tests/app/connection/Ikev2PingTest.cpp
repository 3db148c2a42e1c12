/*
 * Checks Ikev2Ping from the bytes of its request to its single report. Some tests use loopback
 * responders on the real clock, some use them with a ManualScheduler so that seconds of waiting
 * pass at once, and the last group uses a ScriptedSocket whose events the test raises by hand.
 * Listening gathers what a probe tells its completion and its observer, so that both can be
 * compared and double reports counted. With manual time the sockets still deliver through the Qt
 * event loop, which therefore has to be drained around each step of the clock.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QUdpSocket>
#include <set>

#include "app/core/connection/Ikev2Ping.h"
#include "support/LoopbackResponder.h"
#include "support/ManualScheduler.h"
#include "support/TestHome.h"

namespace {

struct PingResult {
    std::optional<double> time;
    std::optional<UdpSocketError> error;
};

// An observer is told the time but no error, so a time-out and a failure both leave an empty entry
// in times. The ID at the same index in probes tells whose entry it is.
class RecordingObserver final : public PingObserver {
public:
    void pingDidFinish(Ikev2Ping &ping, std::optional<double> time) override {
        probes.push_back(ping.uniqueID());
        times.push_back(time);
    }
    std::vector<QUuid> probes;
    std::vector<std::optional<double>> times;
};

// Keeps the listeners of one probe and what they heard.
struct Listening {
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
    std::vector<PingResult> results;

    // Call this before ping(), because a probe that cannot start reports at once. The completion
    // holds this, so a Listening must not move or be destroyed while its probe can still report.
    void attach(Ikev2Ping &probe) {
        probe.observer = observer;
        probe.onCompletion = [this](std::optional<double> time,
                                    std::optional<UdpSocketError> error) {
            // Results are appended, not overwritten, so that a second report shows in the size.
            results.push_back({time, error});
        };
    }
};

// Handling one event may post another, so the queue is run several times, each for 5 ms at most.
void drainMainQueue() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QByteArray hex(const char *text) {
    return QByteArray::fromHex(text);
}

// A scheduler swapped in for the whole test, so that the socket's own time-outs follow it too.
class ManualTime : public ::testing::Test {
protected:
    // The shared scheduler is a plain pointer to a member of this fixture, so TearDown has to
    // withdraw it before the fixture is destroyed.
    void SetUp() override { Scheduler::setShared(&scheduler); }
    void TearDown() override { Scheduler::setShared(nullptr); }
    // The first drain handles socket events that are already waiting while the clock still shows
    // the old time. The second delivers what the expired timers have posted.
    void advance(double seconds) {
        drainMainQueue();
        scheduler.advance(seconds);
        drainMainQueue();
    }
    ManualScheduler scheduler;
};

}  // namespace

TEST(Ikev2PingPayload, IsTheFixedIkeSaInitRequestOf304Bytes) {
    const QByteArray &packet = Ikev2Ping::payload();
    ASSERT_EQ(packet.size(), 304);

    struct Field {
        int offset;
        QByteArray bytes;
        const char *what;
    };
    // Offsets count from the start of the datagram. The payloads follow the 28-byte IKE header,
    // and each begins where the one before ends: 28 + 0x30 = 76, 76 + 0x88 = 212, 212 + 0x14 =
    // 232, then 240, 268 and 296, and the last 8 bytes end at 304. The key data, the nonce and the
    // digests of the two NAT payloads are not compared here.
    const Field fields[] = {
        {0, hex("bb2746343cd8befa"), "initiator SPI"},
        {8, hex("0000000000000000"), "responder SPI"},
        {16, hex("21"), "next payload SA"},
        {17, hex("20"), "version 2.0"},
        {18, hex("22"), "IKE_SA_INIT"},
        {19, hex("08"), "initiator flag"},
        {20, hex("00000000"), "message ID"},
        {24, hex("00000130"), "length 304"},
        {28, hex("22000030"), "SA payload header"},
        {32, hex("0000002c01010004"), "proposal header"},
        {40, hex("0300000c0100000c800e0100"), "ENCR_AES_CBC 256"},
        {52, hex("0300000802000005"), "PRF_HMAC_SHA2_256"},
        {60, hex("030000080300000c"), "AUTH_HMAC_SHA2_256_128"},
        {68, hex("0000000804000002"), "MODP-1024"},
        {76, hex("2800008800020000"), "KE payload header, group 2"},
        {212, hex("29000014"), "nonce payload header"},
        {232, hex("2900000800004016"), "REDIRECT_SUPPORTED"},
        {240, hex("2900001c00004004"), "NAT_DETECTION_SOURCE_IP header"},
        {268, hex("2900001c00004005"), "NAT_DETECTION_DESTINATION_IP header"},
        {296, hex("000000080000402e"), "IKEV2_FRAGMENTATION_SUPPORTED"},
    };
    for (const auto &field : fields) {
        EXPECT_EQ(packet.mid(field.offset, field.bytes.size()).toHex(), field.bytes.toHex())
            << field.what;
    }

    // The payload chain must be walkable by a responder: each generic header names the next
    // payload and its own length, ending exactly at the end of the datagram.
    const std::vector<int> expectedChain = {33, 34, 40, 41, 41, 41, 41};
    std::vector<int> chain;
    // The type of the first payload stands in the IKE header; after that each payload names the
    // type of its successor. The casts keep bytes from 0x80 upwards from turning negative where
    // char is signed.
    int type = static_cast<unsigned char>(packet[16]);
    int offset = 28;
    while (type != 0 && offset + 4 <= packet.size()) {
        chain.push_back(type);
        type = static_cast<unsigned char>(packet[offset]);
        // The length is big-endian and includes the payload's own header. At offset 76 the bytes
        // 0x00 0x88 give 136, which leads to the nonce payload at 212.
        offset += (static_cast<unsigned char>(packet[offset + 2]) << 8) |
                  static_cast<unsigned char>(packet[offset + 3]);
    }
    EXPECT_EQ(chain, expectedChain);
    EXPECT_EQ(offset, 304);
    EXPECT_EQ(type, 0);
}

TEST(Ikev2Ping, SendsThePayloadByteForByteAndMeasuresTheReply) {
    LoopbackResponder responder({.delayMs = 80});
    auto probe = Ikev2Ping::make();
    Listening listening;
    listening.attach(*probe);
    // The clock starts before ping() and is read after the report, so its value is an upper bound
    // for the measured time; the responder's 80 ms delay is the lower one.
    QElapsedTimer clock;
    clock.start();
    probe->ping("127.0.0.1", responder.port(), 3.1);

    ASSERT_TRUE(waitUntil([&] { return !listening.results.empty(); }));
    const double elapsed = clock.nsecsElapsed() / 1e9;
    ASSERT_EQ(responder.received().size(), 1u);
    EXPECT_EQ(responder.received()[0], Ikev2Ping::payload());
    EXPECT_EQ(probe->ikeInitiatorPayload(), Ikev2Ping::payload());

    ASSERT_EQ(listening.results.size(), 1u);
    const auto time = listening.results[0].time;
    ASSERT_TRUE(time.has_value());
    EXPECT_GE(*time, 0.080);
    EXPECT_LE(*time, elapsed);
    EXPECT_FALSE(listening.results[0].error);
    ASSERT_EQ(listening.observer->times.size(), 1u);
    EXPECT_EQ(listening.observer->times[0], time);
    EXPECT_EQ(listening.observer->probes[0], probe->uniqueID());
}

TEST(Ikev2Ping, SendsTheSameBytesToAHostName) {
    LoopbackResponder responder;
    auto probe = Ikev2Ping::make();
    Listening listening;
    listening.attach(*probe);
    // The name has to be resolved first, and even if it has several addresses just one datagram
    // may reach the responder.
    probe->ping("localhost", responder.port(), 3.1);

    ASSERT_TRUE(waitUntil([&] { return !listening.results.empty(); }));
    ASSERT_EQ(responder.received().size(), 1u);
    EXPECT_EQ(responder.received()[0], Ikev2Ping::payload());
    EXPECT_TRUE(listening.results[0].time.has_value());
}

TEST(Ikev2Ping, KeepsItselfAliveWhileWaitingAndIsReleasedAfterReporting) {
    LoopbackResponder responder({.delayMs = 20});
    Listening listening;
    std::weak_ptr<Ikev2Ping> weak;
    {
        auto probe = Ikev2Ping::make();
        listening.attach(*probe);
        weak = probe;
        probe->ping("127.0.0.1", responder.port(), 3.1);
    }
    // The block has dropped the test's own shared_ptr, so a probe that is still there is kept by
    // its pending work.
    EXPECT_FALSE(weak.expired());
    ASSERT_TRUE(waitUntil([&] { return !listening.results.empty(); }));
    // The last reference may be let go after the completion has returned, so the event loop runs
    // once more before the check.
    drainMainQueue();
    EXPECT_TRUE(weak.expired());
}

TEST(Ikev2Ping, SilentAddressTimesOutInRealTime) {
    LoopbackResponder silent({.silent = true});
    auto probe = Ikev2Ping::make();
    Listening listening;
    listening.attach(*probe);
    QElapsedTimer clock;
    clock.start();
    probe->ping("127.0.0.1", silent.port(), 0.2);

    ASSERT_TRUE(waitUntil([&] { return !listening.results.empty(); }, 5000));
    EXPECT_GE(clock.elapsed(), 700 - 5);
    EXPECT_FALSE(listening.results[0].time);
    EXPECT_FALSE(listening.results[0].error);
    // The request went out once: silence does not make the probe send it again.
    EXPECT_EQ(silent.received().size(), 1u);
}

using Ikev2PingManualTime = ManualTime;

TEST_F(Ikev2PingManualTime, SilentAddressTimesOutAtTheTimeOutPlusHalfASecond) {
    LoopbackResponder silent({.silent = true});
    auto probe = Ikev2Ping::make(&UdpSocket::makeForBurst, scheduler);
    Listening listening;
    listening.attach(*probe);
    probe->ping("127.0.0.1", silent.port(), 3.1);
    // The request travels in real time while the manual clock stands still, so this wait takes
    // nothing from the 3.6 s.
    ASSERT_TRUE(waitUntil([&] { return silent.received().size() == 1; }));

    // 3.599 s is one millisecond short of 3.1 + 0.5. The next step of 0.001 s reaches the limit,
    // which pins the report to that moment from both sides.
    advance(3.599);
    EXPECT_TRUE(listening.results.empty());
    EXPECT_TRUE(listening.observer->times.empty());
    advance(0.001);
    ASSERT_EQ(listening.results.size(), 1u);
    EXPECT_FALSE(listening.results[0].time);
    EXPECT_FALSE(listening.results[0].error);
    ASSERT_EQ(listening.observer->times.size(), 1u);
    EXPECT_FALSE(listening.observer->times[0]);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(Ikev2PingManualTime, UnresolvableHostReportsNoTimeAtTheTimeOut) {
    auto probe = Ikev2Ping::make(&UdpSocket::makeForBurst, scheduler);
    Listening listening;
    listening.attach(*probe);
    // The top-level domain .invalid is reserved and never resolves, so no request can be sent. The
    // two steps, to 3.59 s and then 3.61 s, enclose the expected report at 3.6 s.
    probe->ping("no-such-server.invalid", 500, 3.1);
    advance(3.59);
    EXPECT_TRUE(listening.results.empty());
    advance(0.02);
    ASSERT_EQ(listening.results.size(), 1u);
    EXPECT_FALSE(listening.results[0].time);
}

TEST_F(Ikev2PingManualTime, OnlyTheFirstOfReplyAndTimeOutReports) {
    // A responder that answers twice, and a reply that comes after the time-out.
    LoopbackResponder twice({.replies = 2});
    LoopbackResponder late({.delayMs = 300});
    auto first = Ikev2Ping::make(&UdpSocket::makeForBurst, scheduler);
    auto second = Ikev2Ping::make(&UdpSocket::makeForBurst, scheduler);
    Listening toTwice, toLate;
    toTwice.attach(*first);
    toLate.attach(*second);
    first->ping("127.0.0.1", twice.port(), 3.1);
    second->ping("127.0.0.1", late.port(), 3.1);

    ASSERT_TRUE(waitUntil([&] { return toTwice.results.size() == 1; }));
    // The late responder holds its answer for 300 ms of real time, while this step passes 3.6 s of
    // manual time at once. The second probe therefore times out with its answer still on the way.
    advance(3.6);
    ASSERT_EQ(toLate.results.size(), 1u);
    EXPECT_FALSE(toLate.results[0].time);
    ASSERT_TRUE(waitUntil([&] { return late.answered() == 1; }));
    drainMainQueue();
    // By now the late answer has been sent and handled, and the clock has gone far past both
    // limits. A further report, from a reply or from a timer, would show in the counts below.
    advance(10);

    EXPECT_EQ(toTwice.results.size(), 1u);
    EXPECT_TRUE(toTwice.results[0].time.has_value());
    EXPECT_EQ(toTwice.observer->times.size(), 1u);
    EXPECT_EQ(toLate.results.size(), 1u);
    EXPECT_EQ(toLate.observer->times.size(), 1u);
}

TEST_F(Ikev2PingManualTime, ASocketThatCannotBeBoundFailsAtOnce) {
    // No descriptor left for a new socket: lower the soft limit to the lowest free number.
    std::set<int> open;
    // Descriptors of sockets, pipes and devices do not lead to regular files, so QDir lists them
    // only with the System filter.
    for (const auto &name : QDir("/proc/self/fd").entryList(QDir::Files | QDir::System)) {
        open.insert(name.toInt());
    }
    int lowestFree = 0;
    while (open.count(lowestFree)) ++lowestFree;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    // A new descriptor must have a number below this limit. With 0 to 9 in use the limit becomes
    // 10, so opening a socket fails while the open descriptors go on working.
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);

    auto probe = Ikev2Ping::make(&UdpSocket::makeForBurst, scheduler);
    Listening listening;
    listening.attach(*probe);
    // The limit holds for the whole process, so it is lowered around the ping() call alone and
    // restored before the event loop runs or a result is checked.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    probe->ping("127.0.0.1", 500, 3.1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    drainMainQueue();
    ASSERT_EQ(listening.results.size(), 1u);
    EXPECT_FALSE(listening.results[0].time);
    ASSERT_TRUE(listening.results[0].error);
    EXPECT_EQ(listening.results[0].error->code, UdpSocketError::Code::bindFailed);
    EXPECT_EQ(listening.observer->times.size(), 1u);
    // A probe that fails at the start leaves nothing behind: no scheduled call and no timer that
    // could report a second time.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_FALSE(probe->timeoutTimer());
}

TEST_F(Ikev2PingManualTime, BadArgumentsOrNoSocketFailAtOnce) {
    struct Case {
        UdpSocket::Maker maker;
        int port;
        UdpSocketError::Code expected;
    };
    // The range has to be checked while the port is still an int: cut to 16 bits, 65536 would
    // become 0 and -1 would become the valid port 65535. A maker that returns no socket counts as
    // a failed bind.
    const Case cases[] = {
        {&UdpSocket::makeForBurst, 0, UdpSocketError::Code::badParameter},
        {&UdpSocket::makeForBurst, 65536, UdpSocketError::Code::badParameter},
        {&UdpSocket::makeForBurst, -1, UdpSocketError::Code::badParameter},
        {[](UdpSocketDelegate *) { return std::unique_ptr<UdpSocket>(); }, 500,
         UdpSocketError::Code::bindFailed},
    };
    for (const auto &c : cases) {
        // Each case needs a fresh probe, as a probe accepts ping() only once.
        auto probe = Ikev2Ping::make(c.maker, scheduler);
        Listening listening;
        listening.attach(*probe);
        probe->ping("127.0.0.1", c.port, 3.1);
        drainMainQueue();
        ASSERT_EQ(listening.results.size(), 1u) << c.port;
        ASSERT_TRUE(listening.results[0].error) << c.port;
        EXPECT_EQ(listening.results[0].error->code, c.expected) << c.port;
        EXPECT_EQ(scheduler.pendingCount(), 0u);
    }
}

TEST(Ikev2Ping, ABurstSendsFromOneSocketAndTimesEachServerByItsOwnReply) {
    // Events left by earlier tests are handled first, so that they do not mix with the burst.
    drainMainQueue();
    const int delays[] = {0, 60, 120};
    std::vector<std::unique_ptr<LoopbackResponder>> servers;
    for (const int delay : delays) {
        servers.push_back(std::make_unique<LoopbackResponder>(ResponderOptions{.delayMs = delay}));
    }
    // The vector gets its full size at once. Growing it later would move its elements, and the
    // completions hold their addresses.
    std::vector<Listening> listening(servers.size());
    // The slowest first, so that an answer taken by the wrong probe would show.
    for (std::size_t i = servers.size(); i-- > 0;) {
        auto probe = Ikev2Ping::make();
        listening[i].attach(*probe);
        probe->ping("127.0.0.1", servers[i]->port(), 3.1);
    }

    // The last server answers after 120 ms, later than the others, so its report marks the end of
    // the burst.
    ASSERT_TRUE(waitUntil([&] { return !listening.back().results.empty(); }));
    drainMainQueue();
    for (std::size_t i = 0; i < servers.size(); ++i) {
        ASSERT_EQ(servers[i]->received().size(), 1u) << i;
        EXPECT_EQ(servers[i]->received()[0], Ikev2Ping::payload()) << i;
        // Equal sender ports at all servers show that the requests left from one socket. The
        // servers differ in their own ports, which is what tells the replies apart.
        EXPECT_EQ(servers[i]->senderPorts(), servers[0]->senderPorts()) << i;
        ASSERT_EQ(listening[i].results.size(), 1u) << i;
        ASSERT_TRUE(listening[i].results[0].time) << i;
        // The delays are in milliseconds and the times in seconds, so 60 means at least 0.06.
        EXPECT_GE(*listening[i].results[0].time, delays[i] / 1000.0) << i;
        if (i > 0) {
            EXPECT_GT(*listening[i].results[0].time, *listening[i - 1].results[0].time);
        }
    }
}

TEST(Ikev2Ping, TwoProbesOfOneServerEachReportItsOwnReplyOnce) {
    drainMainQueue();
    LoopbackResponder server({.delayMs = 30});
    Listening first, second;
    auto a = Ikev2Ping::make();
    auto b = Ikev2Ping::make();
    first.attach(*a);
    second.attach(*b);
    // Both requests go to the same address and port, so the sender of a reply does not show which
    // probe it is for. Each probe must still report a time, and just once.
    a->ping("127.0.0.1", server.port(), 3.1);
    b->ping("127.0.0.1", server.port(), 3.1);

    ASSERT_TRUE(waitUntil([&] { return !second.results.empty(); }));
    // The second report alone is not enough: both answers must have left the server and been
    // drained before extra reports can be ruled out.
    ASSERT_TRUE(waitUntil([&] { return server.answered() == 2; }));
    drainMainQueue();
    for (const auto *heard : {&first, &second}) {
        ASSERT_EQ(heard->results.size(), 1u);
        EXPECT_TRUE(heard->results[0].time);
        EXPECT_EQ(heard->observer->times.size(), 1u);
    }
}

TEST_F(Ikev2PingManualTime, AStrangerIsNoReplyAndTheTimeOutStillReportsOnce) {
    drainMainQueue();
    LoopbackResponder silent({.silent = true});
    auto probe = Ikev2Ping::make(&UdpSocket::makeForBurst, scheduler);
    Listening listening;
    listening.attach(*probe);
    probe->ping("127.0.0.1", silent.port(), 3.1);
    // The port the probe sends from is known only once its request has arrived, and the stranger
    // needs it as its target.
    ASSERT_TRUE(waitUntil([&] { return silent.senderPorts().size() == 1; }));

    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress::LocalHost, 0));
    stranger.writeDatagram("\x21\x20\x22\x20", QHostAddress::LocalHost, silent.senderPorts()[0]);
    // The stranger's datagram must arrive before the clock moves; after the time-out it could no
    // longer show that it is ignored.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    advance(3.599);
    EXPECT_TRUE(listening.results.empty());
    advance(0.001);
    ASSERT_EQ(listening.results.size(), 1u);
    EXPECT_FALSE(listening.results[0].time);
    EXPECT_FALSE(listening.results[0].error);
    advance(10);
    EXPECT_EQ(listening.observer->times.size(), 1u);
}

TEST_F(Ikev2PingManualTime, TheTimeOutsOfABurstRunOnOneTimerAndEachReportsOnce) {
    drainMainQueue();
    LoopbackResponder silent({.silent = true});
    struct Case {
        double timeout;
        bool invalidated;  // ended by its caller before its time
        // Manual time of the report, which is the time-out plus 0.5 s, or empty for a probe that
        // must stay silent.
        std::optional<double> reportedAt;
    };
    const Case cases[] = {
        {3.1, false, 3.6}, {1.0, false, 1.5}, {3.1, true, std::nullopt},
        {2.0, false, 2.5}, {3.1, false, 3.6},
    };
    std::vector<std::shared_ptr<Ikev2Ping>> probes;
    std::vector<Listening> listening(std::size(cases));
    std::vector<std::vector<double>> reportedAt(std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto probe = Ikev2Ping::make(&UdpSocket::makeForBurst, scheduler);
        listening[i].attach(*probe);
        // This replaces the completion set by attach(), so results stays empty in this test and
        // the observer's entries serve as the second count.
        probe->onCompletion = [&, i](std::optional<double>, std::optional<UdpSocketError>) {
            reportedAt[i].push_back(scheduler.now());
        };
        probe->ping("127.0.0.1", silent.port(), cases[i].timeout);
        probes.push_back(probe);
    }
    // Five probes are waiting, yet the scheduler holds a single call.
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Ending one probe must not disturb the others. The probe ended here shares its 3.6 s
        // limit with two that still have to report.
        if (cases[i].invalidated) probes[i]->timeoutTimer()->invalidate();
    }
    // Fifty steps of 0.1 s reach 5 s, past the latest expected report at 3.6 s.
    for (int step = 0; step < 50; ++step) advance(0.1);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (!cases[i].reportedAt) {
            EXPECT_TRUE(reportedAt[i].empty()) << i;
            EXPECT_TRUE(listening[i].observer->times.empty()) << i;
            continue;
        }
        ASSERT_EQ(reportedAt[i].size(), 1u) << i;
        // Repeatedly adding 0.1 gathers rounding errors in a double, so the times are compared
        // with a tolerance.
        EXPECT_NEAR(reportedAt[i][0], *cases[i].reportedAt, 1e-9) << i;
        EXPECT_EQ(listening[i].observer->times.size(), 1u) << i;
    }
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(Ikev2Ping, ProbesAreEqualOnlyToThemselves) {
    auto a = Ikev2Ping::make();
    auto b = Ikev2Ping::make();
    EXPECT_TRUE(*a == *a);
    EXPECT_FALSE(*a == *b);
    EXPECT_NE(a->uniqueID(), b->uniqueID());
    EXPECT_FALSE(a->uniqueID().isNull());
}

// The cases below need socket events that a real socket does not produce on demand.
namespace {

// Records what the probe asks for and raises no event by itself. Nothing is sent, received or
// reported until the test calls the delegate, which puts the order of events in the test's hands.
class ScriptedSocket final : public UdpSocket {
public:
    explicit ScriptedSocket(UdpSocketDelegate *delegate) : delegate(delegate) {}
    std::optional<UdpSocketError> bind(quint16) override { return bindError; }
    std::optional<UdpSocketError> receiveOnce() override { return receiveError; }
    void send(const QByteArray &data, const QString &host, quint16 port, double timeout,
              long tag) override {
        sent.push_back({data, host, port, timeout, tag});
    }
    void close() override { closed = true; }
    quint16 localPort() const override { return 4500; }

    struct Sent {
        QByteArray data;
        QString host;
        quint16 port;
        double timeout;
        long tag;
    };
    UdpSocketDelegate *delegate;
    // Empty means that the call succeeds. A test that wants a failure sets the error before
    // ping().
    std::optional<UdpSocketError> bindError, receiveError;
    std::vector<Sent> sent;
    bool closed = false;
};

}  // namespace

class Ikev2PingScripted : public ManualTime {
protected:
    std::shared_ptr<Ikev2Ping> makeProbe() {
        auto probe = Ikev2Ping::make(
            [this](UdpSocketDelegate *delegate) {
                auto made = std::make_unique<ScriptedSocket>(delegate);
                // The probe takes ownership of the socket and the fixture keeps a plain pointer,
                // so a test must hold its probe for as long as it uses socket. The maker runs
                // within make(), which makes the pointer usable before ping().
                socket = made.get();
                return made;
            },
            scheduler);
        listening.attach(*probe);
        return probe;
    }
    // The data is no IKE message and the sender address is empty, yet the tests count this as the
    // reply: the probe does not judge the content.
    void reply() { socket->delegate->udpSocketDidReceiveData(*socket, "x", {}, 500); }
    void sent() { socket->delegate->udpSocketDidSendData(*socket, 0); }

    ScriptedSocket *socket = nullptr;
    Listening listening;
};

TEST_F(Ikev2PingScripted, ReplyTimeRunsFromTheSentCallbackOnTheScheduler) {
    auto probe = makeProbe();
    probe->ping("vpn.example", 500, 3.1);
    ASSERT_EQ(socket->sent.size(), 1u);
    EXPECT_EQ(socket->sent[0].host, "vpn.example");
    EXPECT_EQ(socket->sent[0].port, 500);
    // The socket gets the plain time-out; the extra half second belongs to the probe's own timer.
    EXPECT_DOUBLE_EQ(socket->sent[0].timeout, 3.1);
    EXPECT_EQ(socket->sent[0].tag, 0);
    EXPECT_EQ(socket->sent[0].data, Ikev2Ping::payload());

    // This second passes before the sent callback and must not count. The request is sent at 1.0
    // and answered at 1.0374, which gives 0.0374 s and not 1.0374 s.
    advance(1.0);
    sent();
    advance(0.0374);
    reply();
    ASSERT_EQ(listening.results.size(), 1u);
    ASSERT_TRUE(listening.results[0].time);
    EXPECT_NEAR(*listening.results[0].time, 0.0374, 1e-9);
    EXPECT_TRUE(socket->closed);
}

TEST_F(Ikev2PingScripted, AReplyBeforeTheSentCallbackHasNoTime) {
    auto probe = makeProbe();
    probe->ping("10.0.0.1", 500, 3.1);
    // Without a sent callback there is no start to measure from, so the reply ends the probe with
    // neither time nor error. The sent callback that follows finds it finished and adds no report.
    reply();
    sent();
    ASSERT_EQ(listening.results.size(), 1u);
    EXPECT_FALSE(listening.results[0].time);
    EXPECT_FALSE(listening.results[0].error);
}

TEST_F(Ikev2PingScripted, CouldNotConnectReportsItsErrorOnceAndLaterEventsAreIgnored) {
    auto probe = makeProbe();
    probe->ping("10.0.0.1", 500, 3.1);
    sent();
    const UdpSocketError failure{UdpSocketError::Code::socketFailed, "network is down"};
    socket->delegate->udpSocketDidNotConnect(*socket, failure);
    // After the failure come a reply and then the moment of the time-out, the two other ways to
    // finish, and neither may add a report.
    reply();
    advance(10);
    ASSERT_EQ(listening.results.size(), 1u);
    EXPECT_FALSE(listening.results[0].time);
    EXPECT_EQ(listening.results[0].error, failure);
    EXPECT_EQ(listening.observer->times.size(), 1u);
}

TEST_F(Ikev2PingScripted, ASocketThatCannotReceiveFailsAtOnce) {
    auto probe = makeProbe();
    socket->receiveError = UdpSocketError{UdpSocketError::Code::notBound, {}};
    probe->ping("10.0.0.1", 500, 3.1);
    drainMainQueue();
    // Receiving is set up before the request goes out, so a failure there means that nothing is
    // sent.
    EXPECT_TRUE(socket->sent.empty());
    ASSERT_EQ(listening.results.size(), 1u);
    EXPECT_EQ(listening.results[0].error->code, UdpSocketError::Code::notBound);
}

TEST_F(Ikev2PingScripted, InvalidatingTheTimerEndsTheProbeWithoutAReport) {
    auto probe = makeProbe();
    probe->ping("10.0.0.1", 500, 3.1);
    sent();
    // Invalidating the timer is how a caller cancels a probe. It silences the reply as well as the
    // time-out, for the completion and the observer alike.
    probe->timeoutTimer()->invalidate();
    reply();
    advance(10);
    EXPECT_TRUE(listening.results.empty());
    EXPECT_TRUE(listening.observer->times.empty());
}

TEST_F(Ikev2PingScripted, ASecondPingIsIgnored) {
    auto probe = makeProbe();
    probe->ping("10.0.0.1", 500, 3.1);
    probe->ping("10.0.0.2", 500, 3.1);
    // The second call neither sends to the other host nor schedules another time-out; the first
    // request stays in force.
    EXPECT_EQ(socket->sent.size(), 1u);
    EXPECT_EQ(scheduler.pendingCount(), 1u);
}
