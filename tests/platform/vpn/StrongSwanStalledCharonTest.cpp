// The strongSwan manager against a VICI peer that stops answering one command: whatever it
// was doing ends in time instead of hanging.
#include "platform/runtime/NotificationCenter.h"
#include "platform/vpn/StrongSwanVpnManager.h"
#include "platform/vpn/ViciCodec.h"
#include "support/TestHome.h"
#include "tests/platform/vpn/TestProfiles.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

using S = SystemVpnStatus;

// Speaks enough VICI to pass for charon: confirms registrations and answers every command
// with success, except `stalled`, which gets nothing or, with `half`, half an answer.
class StallingPeer {
public:
    // Each connection gets its own buffer, shared with its handler, so half-received frames of two
    // connections never mix.
    StallingPeer(QByteArray stalled, bool half) : m_stalled(std::move(stalled)), m_half(half) {
        m_server.listen(m_dir.filePath("vici"));
        QObject::connect(&m_server, &QLocalServer::newConnection, &m_server, [this] {
            QLocalSocket *socket = m_server.nextPendingConnection();
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QLocalSocket::readyRead, socket,
                             [this, socket, buffer] { serve(socket, *buffer); });
        });
    }
    QString path() const { return m_server.fullServerName(); }

private:
    void serve(QLocalSocket *socket, QByteArray &buffer) {
        buffer.append(socket->readAll());
        // One read may bring several frames or part of one. Complete frames are served in turn; an
        // incomplete one stays in `buffer` until the next readyRead.
        for (;;) {
            const ViciFrame frame = ViciCodec::takeFrame(buffer);
            if (frame.state != ViciFrame::State::complete) return;
            const auto packet = ViciCodec::decode(frame.payload).packet;
            if (!packet) return;
            // Registrations are confirmed before `m_stalled` is looked at, so only commands can
            // stall.
            if (packet->type == ViciPacketType::eventRegister) {
                socket->write(*ViciCodec::encode({ViciPacketType::eventConfirm, {}, {}}));
                continue;
            }
            const QByteArray answer = *ViciCodec::encode(
                {ViciPacketType::cmdResponse, {}, ViciMessage().add("success", true)});
            if (packet->name != m_stalled) {
                socket->write(answer);
            } else if (m_half) {
                // The cut frame announces more bytes than ever come, so the reader is left waiting
                // for the rest.
                socket->write(answer.left(answer.size() / 2));
            }
        }
    }

    // Declared before the server, so the directory is removed only after the server has closed its
    // socket in it.
    QTemporaryDir m_dir;
    QLocalServer m_server;
    QByteArray m_stalled;
    bool m_half;
};

class StalledCharon : public ::testing::Test {
protected:
    // The timeouts of 0.3 s make a stall end quickly. The reconnect interval of 60 s lies far
    // beyond the longest wait here, so no reconnect changes the status a test is about to check.
    StrongSwanVpnManager::Options options(const QString &socket) {
        StrongSwanVpnManager::Options o;
        o.viciSocket = socket;
        o.profilePath = m_dir.filePath("vpn-profile.json");
        o.trustedCaFiles = {m_dir.filePath("no-ca.pem")};
        o.watchSleep = false;
        o.connectTimeout = 0.3;
        o.requestTimeout = 0.3;
        o.reconnectInterval = 60;
        o.passwordResolver = [](const QByteArray &, QString *) {
            return std::optional<QByteArray>("secret");
        };
        return o;
    }
    // The error is ignored on purpose: loading must end even when charon doesn't answer. save(),
    // by contrast, expects success. A failed ASSERT in either helper leaves only the helper, and
    // the calling test goes on.
    static void load(SystemVpnManager &manager) {
        bool done = false;
        manager.loadFromPreferences([&](std::optional<SystemVpnError>) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }, 3000));
    }
    static void save(SystemVpnManager &manager) {
        manager.profile() = ikev2TestProfile();
        bool done = false;
        manager.saveToPreferences([&](std::optional<SystemVpnError> error) {
            EXPECT_FALSE(error);
            done = true;
        });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    TestHome m_home;
    QTemporaryDir m_dir;
};

TEST_F(StalledCharon, AStuckStartEndsAsAFailedAttempt) {
    struct Case {
        const char *stalled;
        bool half;
        S after;  // a stuck command connection counts as charon gone
    };
    // Silence on `initiate` costs only the attempt, and charon still counts as there. Silence on a
    // load command ends in invalid.
    const Case cases[] = {
        {"initiate", false, S::disconnected},
        {"initiate", true, S::disconnected},
        {"load-conn", false, S::invalid},
        {"load-shared", true, S::invalid},
    };
    for (const Case &c : cases) {
        const std::string what = std::string(c.stalled) + (c.half ? " (half an answer)" : "");
        // Declared before the manager, so the peer outlives it in each round.
        StallingPeer peer(c.stalled, c.half);
        StrongSwanVpnManager manager(options(peer.path()));
        load(manager);
        save(manager);
        ASSERT_EQ(manager.status(), S::disconnected) << what;
        QElapsedTimer clock;
        clock.start();
        ASSERT_FALSE(manager.startVpnTunnel()) << what;
        // The status has to be connecting already, or the wait below would end at once without
        // showing anything.
        EXPECT_EQ(manager.status(), S::connecting) << what;
        ASSERT_TRUE(waitUntil([&] { return manager.status() != S::connecting; }, 5000)) << what;
        // The two timeouts add up to 0.6 s, so 2 s leaves room for a slow machine. An end between
        // 2 s and 5 s fails this check but lets the remaining cases run.
        EXPECT_LT(clock.elapsed(), 2000) << what;
        EXPECT_EQ(manager.status(), c.after) << what;
        EXPECT_EQ(manager.tunnelState(), StrongSwanVpnManager::TunnelState::idle) << what;
    }
}

TEST_F(StalledCharon, LoadingEndsWhenCharonDoesNotAnswer) {
    // The second name matches no command, so that peer answers everything. It shows that the
    // unreachable result comes from the stall and not from the setup.
    for (const char *stalled : {"list-sas", "no-command-at-all"}) {
        StallingPeer peer(stalled, false);
        StrongSwanVpnManager manager(options(peer.path()));
        load(manager);
        const bool answers = std::string(stalled) != "list-sas";
        EXPECT_EQ(manager.isCharonReachable(), answers) << stalled;
    }
}

// A charon whose socket's backlog is full takes no connection at all. The link waits for it on
// the event loop, so the main thread goes on meanwhile; once the attempt has failed, the
// manager knows charon can't be reached without asking it again.
TEST_F(StalledCharon, CharonThatTakesNoConnectionIsFoundUnreachableWithoutHoldingTheThread) {
    const QByteArray path = QFile::encodeName(m_dir.filePath("full.vici"));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // `address` starts zeroed and the last byte is left out of the copy, so the path stays
    // null-terminated.
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    const auto *raw = reinterpret_cast<const sockaddr *>(&address);
    // A bare socket, because a QLocalServer would accept connections and so empty the queue.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(listener, raw, sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> fds{listener};
    bool full = false;
    // With a backlog of 0 Linux still queues one connection: the first filler connects, the second
    // gets EAGAIN. The limit of 16 keeps the loop finite if the queue never fills.
    for (int i = 0; i < 16 && !full; ++i) {
        const int filler = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        fds.push_back(filler);
        // EAGAIN is what a non-blocking connect to a full Unix socket queue gives. Any other error
        // doesn't count as full.
        full = ::connect(filler, raw, sizeof address) != 0 && errno == EAGAIN;
    }
    ASSERT_TRUE(full);

    StrongSwanVpnManager manager(options(QString::fromLocal8Bit(path)));
    // Nothing is known before the first attempt has ended.
    EXPECT_TRUE(manager.isServiceReachable());
    std::vector<std::string> order;
    manager.loadFromPreferences([&](std::optional<SystemVpnError>) { order.push_back("loaded"); });
    // Posted after the load was asked for, yet it has to run first. If the manager blocked the
    // thread while connecting, "loaded" could come before it.
    QTimer::singleShot(0, [&] { order.push_back("posted event"); });
    ASSERT_TRUE(waitUntil([&] { return order.size() == 2; }, 5000));
    EXPECT_EQ(order, (std::vector<std::string>{"posted event", "loaded"}));
    EXPECT_FALSE(manager.isServiceReachable());
    EXPECT_FALSE(manager.isCharonReachable());
    EXPECT_EQ(manager.status(), S::invalid);
    // The listener and the fillers stay open until here, so the queue is full for the whole
    // attempt.
    for (int fd : fds) ::close(fd);
}

}  // namespace
