#include <gtest/gtest.h>

#include <QCoreApplication>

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
        events.push_back("received " + QString::fromUtf8(data));
        senders.push_back(address);
    }
    void udpSocketDidNotConnect(UdpSocket &, const std::optional<UdpSocketError> &) override {
        events.push_back("could not connect");
    }

    QStringList events;
    std::vector<UdpSocketError> errors;
    std::vector<QHostAddress> senders;
};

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
    socket->send("x", "no-such-server.invalid", 500, 5, 4);
    ASSERT_TRUE(waitUntil([&] { return !recorder.events.isEmpty(); }, 10000));
    EXPECT_EQ(recorder.events, QStringList({"not sent 4"}));
    const auto code = recorder.errors[0].code;
    EXPECT_TRUE(code == UdpSocketError::Code::hostNotFound ||
                code == UdpSocketError::Code::sendTimedOut);
}

TEST(UdpSocket, BindAndReceiveRefuseWhatCannotWork) {
    Recorder recorder;
    auto socket = UdpSocket::make(&recorder);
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
    socket->close();
    socket->send("b", "127.0.0.1", 9, 3, 2);
    ASSERT_TRUE(waitUntil([&] { return recorder.events.size() == 2; }));
    EXPECT_EQ(recorder.events, QStringList({"not sent 1", "not sent 2"}));
    EXPECT_EQ(recorder.errors[0].code, UdpSocketError::Code::closed);
    EXPECT_EQ(recorder.errors[1].code, UdpSocketError::Code::closed);
}
