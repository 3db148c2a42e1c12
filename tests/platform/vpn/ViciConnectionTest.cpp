// The connection against a peer that misbehaves in ways charon itself never would: every
// fault must end the pending request with an error, never a crash or a hang.
#include "platform/vpn/ViciCodec.h"
#include "platform/vpn/ViciConnection.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

namespace {

// Encodes one packet with its length header. The result is dereferenced unchecked, so pass only
// what encode accepts: a command request, for example, needs a name.
QByteArray packet(ViciPacketType type, const QByteArray &name = {}, const ViciMessage &m = {}) {
    return *ViciCodec::encode({type, name, m});
}

// A peer that answers the first request it reads with fixed bytes (and closes when asked).
class FakePeer {
public:
    FakePeer(QByteArray reply, bool closeAfter) {
        m_server.listen(m_dir.filePath("vici"));
        // The reply and the flag are captured by copy because the constructor's parameters are
        // gone by the time a client connects.
        QObject::connect(&m_server, &QLocalServer::newConnection, &m_server, [=, this] {
            QLocalSocket *socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [=] {
                // The request is read and dropped without parsing, so whatever bytes arrive draw
                // the same reply. An empty reply sends nothing, which makes a silent peer.
                socket->readAll();
                socket->write(reply);
                socket->flush();
                // The local socket closes only after pending data is written, so half a packet
                // still reaches the client before the end of the connection.
                if (closeAfter) socket->disconnectFromServer();
            });
        });
    }
    QString path() const { return m_server.fullServerName(); }

private:
    QTemporaryDir m_dir;
    // Declared after the folder and so destroyed before it: the server stops listening while its
    // socket's folder still exists.
    QLocalServer m_server;
};

TEST(ViciConnection, FaultsOfThePeerFailTheRequest) {
    struct Case {
        const char *what;
        QByteArray reply;
        bool close;
        const char *errorPart;
    };
    // Announces 2147483647 bytes and sends one. The connection must fail on the length and not
    // wait for the rest.
    const QByteArray garbageLength = QByteArray::fromHex("7fffffff01");
    // A correct header for three bytes, then a response whose first element has the unknown type
    // 9. The frame is complete, so the fault is found only when it is decoded.
    const QByteArray malformed = QByteArray::fromHex("0000000301") + QByteArray("\x09\x09", 2);
    const Case cases[] = {
        {"length out of range", garbageLength, false, "out of range"},
        {"malformed message", malformed.left(7), false, "malformed"},
        {"confirmation for a command", packet(ViciPacketType::eventConfirm), false, "confirmation"},
        {"unknown command", packet(ViciPacketType::cmdUnknown), false, "does not know"},
        {"closed before answering", QByteArray(), true, "closed"},
        {"half a packet, then closed", packet(ViciPacketType::cmdResponse).left(3), true, "closed"},
    };
    for (const Case &c : cases) {
        // A new peer and connection for each case, since a fault ends the connection it happens
        // on.
        FakePeer peer(c.reply, c.close);
        ViciConnection connection(peer.path());
        std::optional<QString> error;
        QString closedReason;
        connection.setClosedHandler([&](const QString &reason) { closedReason = reason; });
        connection.request("version", {}, [&](VpnResult<ViciMessage> response) {
            ASSERT_FALSE(response) << c.what;
            EXPECT_EQ(response.error().code, SystemVpnErrorCode::connectionFailed) << c.what;
            error = response.error().detail;
        });
        ASSERT_TRUE(waitUntil([&] { return error.has_value(); })) << c.what;
        EXPECT_TRUE(error->contains(c.errorPart)) << c.what << ": " << error->toStdString();
    }
}

// Covers silence from the start and silence after six bytes, which are the header and two of the
// seven bytes it announces. Receiving part of an answer must not switch the timeout off.
TEST(ViciConnection, APeerThatStopsAnsweringFailsTheRequestInTime) {
    struct Case {
        const char *what;
        QByteArray reply;
    };
    const Case cases[] = {
        {"never answers", QByteArray()},
        {"half a message",
         packet(ViciPacketType::cmdResponse, {}, ViciMessage().add("a", "b")).left(6)},
    };
    for (const Case &c : cases) {
        FakePeer peer(c.reply, false);
        ViciConnection connection(peer.path());
        connection.setRequestTimeout(0.2);
        std::optional<QString> first, queued;
        connection.request("version", {},
                           [&](VpnResult<ViciMessage> r) { first = r.error().detail; });
        // Made while the first request is still unanswered. When that one times out, this one must
        // fail too and not stay queued without a callback.
        connection.request("stats", {},
                           [&](VpnResult<ViciMessage> r) { queued = r.error().detail; });
        ASSERT_TRUE(waitUntil([&] { return first && queued; }, 3000)) << c.what;
        EXPECT_TRUE(first->contains("did not answer version within 0.2 s"))
            << c.what << ": " << first->toStdString();
        EXPECT_FALSE(queued->isEmpty()) << c.what;
    }
}

// The last argument gives this request 0.6 s in place of the connection's 0.1 s.
TEST(ViciConnection, ARequestMayWaitLongerThanTheDefault) {
    FakePeer peer(QByteArray(), false);
    ViciConnection connection(peer.path());
    connection.setRequestTimeout(0.1);
    std::optional<QString> error;
    connection.request(
        "initiate", {}, [&](VpnResult<ViciMessage> r) { error = r.error().detail; }, 0.6);
    // After 400 ms the default limit has long passed, so an error here would mean that the
    // request's own limit was ignored. The next wait then shows that the longer limit still ends
    // it.
    EXPECT_FALSE(waitUntil([&] { return error.has_value(); }, 400));
    ASSERT_TRUE(waitUntil([&] { return error.has_value(); }, 2000));
    EXPECT_TRUE(error->contains("initiate")) << error->toStdString();
}

TEST(ViciConnection, DeliversEventsInOrderBeforeTheAnswer) {
    ViciMessage first, second;
    first.add("n", "1");
    second.add("n", "2");
    // Both events and the answer leave in a single write, so they can arrive in one read. The
    // connection must split them and still deliver them in order.
    FakePeer peer(packet(ViciPacketType::event, "list-sa", first) +
                      packet(ViciPacketType::event, "list-sa", second) +
                      packet(ViciPacketType::cmdResponse, {}, ViciMessage().add("done", true)),
                  false);
    ViciConnection connection(peer.path());
    std::vector<QString> seen;
    connection.setEventHandler([&](const QByteArray &name, const ViciMessage &message) {
        seen.push_back(QString::fromUtf8(name) + message.text("n"));
    });
    connection.request("list-sas", {}, [&](VpnResult<ViciMessage> response) {
        // The answer goes into the same vector as the events, so one comparison checks both the
        // order of the events and that they came before it.
        seen.push_back(response && response->flag("done") ? "answer" : "error");
    });
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<QString>{"list-sa1", "list-sa2", "answer"}));
}

TEST(ViciConnection, DestroyedConnectionCallsNothingBack) {
    FakePeer peer(packet(ViciPacketType::cmdResponse), false);
    bool called = false;
    {
        ViciConnection connection(peer.path());
        connection.request("version", {}, [&](const VpnResult<ViciMessage> &) { called = true; });
        // The condition is never true, so this just lets events run for 50 ms, enough for the
        // first request to reach the peer.
        waitUntil([] { return false; }, 50);
        called = false;  // answered already or not: what follows must not call back
        // The block ends right after this call, so the connection is destroyed with the request
        // still open. The flag lives outside the block and can be read afterwards.
        connection.request("version", {}, [&](const VpnResult<ViciMessage> &) { called = true; });
    }
    // Gives a late reply or a queued callback time to show up before the flag is checked.
    waitUntil([] { return false; }, 100);
    EXPECT_FALSE(called);
}

}  // namespace
