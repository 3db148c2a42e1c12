/*
 * Drives UdpSocket over loopback: first sockets from make(), then those from makeForBurst(), which
 * share one system socket when bound in the same turn of the event loop. The usual path is bind(),
 * receiveOnce() and send(), after which the test waits until its Recorder, the delegate, has the
 * callbacks and compares them as strings in order of arrival. bind() and receiveOnce() return an
 * error or nothing, so ASSERT_FALSE on them means success. Callbacks come from later turns of the
 * loop, so a test must let it run before it checks.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QUdpSocket>

#include "platform/net/UdpSocket.h"
#include "support/LoopbackResponder.h"
#include "support/TestHome.h"

namespace {

// Records every callback in the order it came.
class Recorder final : public UdpSocketDelegate {
public:
    void udpSocketDidSendData(UdpSocket &, long tag) override {
        events.push_back("sent " + QString::number(tag));
    }
    void udpSocketDidNotSendData(UdpSocket &, long tag, const UdpSocketError &error) override {
        events.push_back("not sent " + QString::number(tag));
        errors.push_back(error);
    }
    void udpSocketDidReceiveData(UdpSocket &, const QByteArray &data, const QHostAddress &address,
                                 quint16) override {
        // Only the first 64 bytes go into the event, which keeps a failure message readable for
        // large datagrams; the full length is kept in sizes.
        events.push_back("received " + QString::fromUtf8(data.left(64)));
        senders.push_back(address);
        sizes.push_back(data.size());
    }
    void udpSocketDidNotConnect(UdpSocket &, const std::optional<UdpSocketError> &) override {
        events.push_back("could not connect");
    }

    QStringList events;
    // Filled by failed sends only, so an index here counts failures and not events. In the same
    // way, senders and sizes grow together, one entry for each datagram received.
    std::vector<UdpSocketError> errors;
    std::vector<QHostAddress> senders;
    std::vector<qsizetype> sizes;
};

int openDescriptors() {
    return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

// A socket of the current burst, bound, receiving and sending "ping" to a loopback port.
std::unique_ptr<UdpSocket> burstProbe(Recorder &recorder, quint16 port, long tag) {
    auto socket = UdpSocket::makeForBurst(&recorder);
    // EXPECT is used because ASSERT cannot return from a function that gives back a value. The
    // receive is asked for before the send, so a quick reply finds the socket ready.
    EXPECT_FALSE(socket->bind(0));
    EXPECT_FALSE(socket->receiveOnce());
    socket->send("ping", "127.0.0.1", port, 3, tag);
    return socket;
}

// Lets callbacks already on their way arrive. It also ends the current burst, which is why the
// burst tests call it first: otherwise their sockets could join one begun by an earlier test.
void drainMainQueue() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

TEST(UdpSocket, SentCallbackComesBeforeTheReplyAndCarriesTheTag) {
    LoopbackResponder responder({.answer = "pong"});
    Recorder recorder;
    auto socket = UdpSocket::make(&recorder);
    ASSERT_FALSE(socket->bind(0));
    EXPECT_NE(socket->localPort(), 0);
    ASSERT_FALSE(socket->receiveOnce());
    socket->send("ping", "127.0.0.1", responder.port(), 3, 7);
    // Nothing is reported inside the call itself.
    EXPECT_TRUE(recorder.events.isEmpty());

    ASSERT_TRUE(waitUntil([&] { return recorder.events.size() == 2; }));
    EXPECT_EQ(recorder.events, QStringList({"sent 7", "received pong"}));
    EXPECT_EQ(recorder.senders[0], QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(responder.received(), std::vector<QByteArray>{"ping"});
}

TEST(UdpSocket, ReceivesOneDatagramPerRequest) {
    LoopbackResponder responder({.replies = 3, .answer = "pong"});
    Recorder recorder;
    auto socket = UdpSocket::make(&recorder);
    ASSERT_FALSE(socket->bind(0));
    ASSERT_FALSE(socket->receiveOnce());
    socket->send("ping", "127.0.0.1", responder.port(), 3, 1);
    ASSERT_TRUE(waitUntil([&] { return responder.answered() == 1; }));
    // Gives all three replies time to reach the socket, so that seeing only one reported is due to
    // the single receiveOnce() and not to bad timing.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    drainMainQueue();
    EXPECT_EQ(recorder.events.count("received pong"), 1);

    // The other two wait in the socket until asked for, one at a time.
    ASSERT_FALSE(socket->receiveOnce());
    drainMainQueue();
    EXPECT_EQ(recorder.events.count("received pong"), 2);
    ASSERT_FALSE(socket->receiveOnce());
    drainMainQueue();
    EXPECT_EQ(recorder.events.count("received pong"), 3);
}

TEST(UdpSocket, ResolvesHostNamesAndKeepsTheOrderOfSends) {
    LoopbackResponder responder({.silent = true});
    Recorder recorder;
    auto socket = UdpSocket::make(&recorder);
    ASSERT_FALSE(socket->bind(0));
    // The first send has to look up a name and the second does not, yet the second must wait its
    // turn. The empty host is refused without queueing, so its failure is reported before both.
    socket->send("one", "localhost", responder.port(), 5, 1);
    socket->send("two", "127.0.0.1", responder.port(), 5, 2);
    socket->send("three", "", responder.port(), 5, 3);
    ASSERT_TRUE(waitUntil([&] { return recorder.events.size() == 3; }));
    EXPECT_EQ(recorder.events, QStringList({"not sent 3", "sent 1", "sent 2"}));
    EXPECT_EQ(recorder.errors[0].code, UdpSocketError::Code::badParameter);
    ASSERT_TRUE(waitUntil([&] { return responder.received().size() == 2; }));
    EXPECT_EQ(responder.received(), std::vector<QByteArray>({"one", "two"}));
}

TEST(UdpSocket, AnUnresolvableHostIsNotSent) {
    Recorder recorder;
    auto socket = UdpSocket::make(&recorder);
    ASSERT_FALSE(socket->bind(0));
    // The top-level domain invalid is reserved and never resolves.
    socket->send("x", "no-such-server.invalid", 500, 5, 4);
    ASSERT_TRUE(waitUntil([&] { return !recorder.events.isEmpty(); }, 10000));
    EXPECT_EQ(recorder.events, QStringList({"not sent 4"}));
    const auto code = recorder.errors[0].code;
    // Either code is right: the resolver may say that there is no such host, or may still be busy
    // when the send's own 5 seconds run out.
    EXPECT_TRUE(code == UdpSocketError::Code::hostNotFound ||
                code == UdpSocketError::Code::sendTimedOut);
}

TEST(UdpSocket, BindAndReceiveRefuseWhatCannotWork) {
    Recorder recorder;
    auto socket = UdpSocket::make(&recorder);
    // Receiving needs a bound socket. Binding a second time is refused too, even though port 0
    // would leave the choice of a port to the system.
    const auto unbound = socket->receiveOnce();
    ASSERT_TRUE(unbound);
    EXPECT_EQ(unbound->code, UdpSocketError::Code::notBound);
    ASSERT_FALSE(socket->bind(0));
    const auto twice = socket->bind(0);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->code, UdpSocketError::Code::bindFailed);
}

TEST(UdpSocket, DestroyingTheSocketDropsCallbacksOnTheirWay) {
    LoopbackResponder responder;
    Recorder recorder;
    auto socket = UdpSocket::make(&recorder);
    ASSERT_FALSE(socket->bind(0));
    ASSERT_FALSE(socket->receiveOnce());
    socket->send("a", "127.0.0.1", responder.port(), 3, 1);
    // One send goes to an address and one to a name that needs a lookup, so that both kinds are
    // under way when the socket is destroyed, before the loop has had a turn.
    socket->send("b", "localhost", responder.port(), 3, 2);
    socket.reset();
    drainMainQueue();
    EXPECT_TRUE(recorder.events.isEmpty());
}

TEST(UdpSocket, ClosingEndsSendsStillWaiting) {
    Recorder recorder;
    auto socket = UdpSocket::make(&recorder);
    ASSERT_FALSE(socket->bind(0));
    socket->send("a", "localhost", 9, 3, 1);
    // Unlike destruction, close() still reports: the send waiting for its lookup and the one made
    // after closing both end with the code closed.
    socket->close();
    socket->send("b", "127.0.0.1", 9, 3, 2);
    ASSERT_TRUE(waitUntil([&] { return recorder.events.size() == 2; }));
    EXPECT_EQ(recorder.events, QStringList({"not sent 1", "not sent 2"}));
    EXPECT_EQ(recorder.errors[0].code, UdpSocketError::Code::closed);
    EXPECT_EQ(recorder.errors[1].code, UdpSocketError::Code::closed);
}

TEST(BurstUdpSocket, SocketsBoundInOneTurnShareOneSystemSocketThatClosesWithTheLast) {
    drainMainQueue();
    // The baseline for the counts below: two sockets of one burst may add one descriptor, not two.
    const int before = openDescriptors();
    Recorder a, b, c;
    auto first = UdpSocket::makeForBurst(&a);
    auto second = UdpSocket::makeForBurst(&b);
    ASSERT_FALSE(first->bind(0));
    ASSERT_FALSE(second->bind(0));
    EXPECT_NE(first->localPort(), 0);
    EXPECT_EQ(second->localPort(), first->localPort());
    EXPECT_EQ(openDescriptors(), before + 1);
    // A burst socket cannot choose its port, so any port but 0 is refused. The socket lives only
    // for this statement; the error is a copy and outlives it.
    const auto fixed = UdpSocket::makeForBurst(&c)->bind(4500);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->code, UdpSocketError::Code::bindFailed);

    // A later turn starts a burst of its own.
    drainMainQueue();
    auto later = UdpSocket::makeForBurst(&c);
    ASSERT_FALSE(later->bind(0));
    // The first burst still holds its port, so a different one shows that a new system socket was
    // opened.
    EXPECT_NE(later->localPort(), first->localPort());
    later.reset();

    first->close();
    // The second socket still uses the shared one, so closing the first must leave it open; it
    // goes when the second is destroyed.
    EXPECT_EQ(openDescriptors(), before + 1);
    second.reset();
    EXPECT_EQ(openDescriptors(), before);
}

TEST(BurstUdpSocket, EachReplyGoesToTheSocketThatSentToItsSender) {
    drainMainQueue();
    // The first to send is the last to be answered, so replies handed out in order of sending
    // would end up with the wrong sockets.
    LoopbackResponder slow({.delayMs = 60, .answer = "slow"});
    LoopbackResponder fast({.answer = "fast"});
    LoopbackResponder silent({.silent = true});
    Recorder toSlow, toFast, toSilent;
    auto a = burstProbe(toSlow, slow.port(), 1);
    auto b = burstProbe(toFast, fast.port(), 2);
    auto c = burstProbe(toSilent, silent.port(), 3);

    ASSERT_TRUE(waitUntil([&] { return toSlow.events.size() == 2 && toFast.events.size() == 2; }));
    drainMainQueue();
    EXPECT_EQ(toSlow.events, QStringList({"sent 1", "received slow"}));
    EXPECT_EQ(toFast.events, QStringList({"sent 2", "received fast"}));
    EXPECT_EQ(toSilent.events, QStringList({"sent 3"}));
    // All three responders saw one sender port, so every reply reached the same system socket and
    // could be told apart only by the address and port it came from.
    ASSERT_EQ(slow.senderPorts().size(), 1u);
    EXPECT_EQ(fast.senderPorts(), slow.senderPorts());
    EXPECT_EQ(silent.senderPorts(), slow.senderPorts());
}

TEST(BurstUdpSocket, SocketsSendingToOnePeerTakeItsRepliesInTheOrderTheySent) {
    drainMainQueue();
    // All replies come from one address and port, so only the order of sending can decide who gets
    // which. The number in each reply makes that order visible.
    LoopbackResponder responder({.delayMs = 20, .answer = "answer", .numbered = true});
    Recorder first, second, third;
    auto a = burstProbe(first, responder.port(), 1);
    auto b = burstProbe(second, responder.port(), 2);
    auto c = burstProbe(third, responder.port(), 3);

    ASSERT_TRUE(waitUntil([&] { return third.events.size() == 2; }));
    drainMainQueue();
    EXPECT_EQ(first.events, QStringList({"sent 1", "received answer 1"}));
    EXPECT_EQ(second.events, QStringList({"sent 2", "received answer 2"}));
    EXPECT_EQ(third.events, QStringList({"sent 3", "received answer 3"}));
}

TEST(BurstUdpSocket, StrangersAndRepliesAfterTheEndReachNobody) {
    drainMainQueue();
    // The real answer takes the longest, so the late reply and the stray datagrams come in while
    // its socket is still waiting and could wrongly take them.
    LoopbackResponder responder({.delayMs = 150, .answer = "real"});
    LoopbackResponder late({.delayMs = 50, .answer = "late"});
    Recorder waiting, ended;
    auto socket = burstProbe(waiting, responder.port(), 1);
    auto gone = burstProbe(ended, late.port(), 2);
    // Closing before the send was reported would turn the event into a failed send, so the test
    // waits for it first.
    ASSERT_TRUE(waitUntil([&] { return ended.events.size() == 1; }));
    // Ended as a probe whose time ran out: its reply is still on the way.
    gone->close();

    // The probed address from another port, and the probed port on another address.
    QUdpSocket otherPort, otherAddress;
    ASSERT_TRUE(otherPort.bind(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(otherAddress.bind(QHostAddress("127.0.0.2"), responder.port()));
    for (auto *stranger : {&otherPort, &otherAddress}) {
        // Both strays go to the port the burst shares. Each matches the probed peer in only one of
        // address and port, and both must match.
        stranger->writeDatagram("stray", QHostAddress::LocalHost, socket->localPort());
    }

    ASSERT_TRUE(waitUntil([&] { return waiting.events.size() == 2; }));
    // Makes sure that the reply to the closed socket has been sent before the check that nobody
    // received it.
    ASSERT_TRUE(waitUntil([&] { return late.answered() == 1; }));
    drainMainQueue();
    EXPECT_EQ(waiting.events, QStringList({"sent 1", "received real"}));
    EXPECT_EQ(ended.events, QStringList({"sent 2"}));
}

TEST(BurstUdpSocket, AnyDatagramFromThePeerIsTakenWhole) {
    struct Case {
        QByteArray answer;
        const char *what;
    };
    // An empty datagram is a valid one and must be reported with size 0. The largest is 65507
    // bytes: the IPv4 limit of 65535 less 20 for the IP header and 8 for the UDP header.
    const Case cases[] = {
        {QByteArray(), "empty"},
        {QByteArray(3, '\xff'), "a truncated header"},
        {QByteArray(65507, 'x'), "the largest datagram"},
    };
    for (const auto &c : cases) {
        drainMainQueue();
        LoopbackResponder responder({.answer = c.answer});
        Recorder recorder;
        auto socket = burstProbe(recorder, responder.port(), 1);
        // Waits for a size and not for an event text, because the text is cut at 64 bytes and
        // could not show that the whole datagram came through.
        ASSERT_TRUE(waitUntil([&] { return recorder.sizes.size() == 1; })) << c.what;
        EXPECT_EQ(recorder.sizes[0], c.answer.size()) << c.what;
        EXPECT_EQ(recorder.senders[0], QHostAddress(QHostAddress::LocalHost)) << c.what;
    }
}
