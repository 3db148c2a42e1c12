// charon going away under the facade: a lab of its own, since the test stops its charon.
#include "VpnCoreLab.h"
#include "platform/log/Log.h"

#include <QElapsedTimer>
#include <algorithm>

#include <signal.h>

namespace {

using V = VpnConnectionStatus;

class CharonStopped : public VpnCoreLab {
protected:
    static void SetUpTestSuite() { startLab({}); }
    void adjust(StrongSwanVpnManager::Options &options) override {
        options.requestTimeout = 1;
        options.reconnectInterval = 0.2;
    }
};

// A charon that stops answering (here: stopped by a signal) ends a connect in time.
TEST_F(CharonStopped, AFrozenCharonEndsTheConnectInTime) {
    const pid_t charon = pid_t(s_lab->clientPid());
    ASSERT_EQ(::kill(charon, SIGSTOP), 0);
    m_delegate.statuses.clear();
    QElapsedTimer clock;
    clock.start();
    connect(server(0));
    const bool ended = waitUntil(
        [&] {
            const auto &seen = m_delegate.statuses;
            return std::count(seen.begin(), seen.end(), V::connecting) == 1 &&
                   seen.back() != V::connecting;
        },
        5000);
    const qint64 elapsed = clock.elapsed();
    ::kill(charon, SIGCONT);
    ASSERT_TRUE(ended);
    EXPECT_LT(elapsed, 3000);
    EXPECT_EQ(m_delegate.statuses, (std::vector<V>{V::disconnected, V::connecting, V::invalid}));
    EXPECT_FALSE(*m_completionRan);  // the start itself was accepted

    // Once charon answers again, so does the tunnel.
    ASSERT_TRUE(waitForStatus(V::disconnected, 10000));
    connect(server(0));
    EXPECT_TRUE(waitForStatus(V::connected));
}

TEST_F(CharonStopped, StatusIsInvalidAndConnectFailsWithAClearError) {
    connect(server(0));
    ASSERT_TRUE(waitForStatus(V::connected));

    std::vector<std::string> errors;
    const int recorder = Log::addRecorder(
        LogLevel::warning, [&](LogLevel, const std::string &line) { errors.push_back(line); });
    ASSERT_EQ(::kill(pid_t(s_lab->clientPid()), SIGTERM), 0);
    ASSERT_TRUE(waitForStatus(V::invalid));
    EXPECT_FALSE(m_core->connectedServer());

    connect(server(0));
    ASSERT_TRUE(waitUntil([&] { return *m_completionRan; }));
    ASSERT_TRUE(*m_completionError);
    EXPECT_EQ((*m_completionError)->connectionError(), VpnConnectionError::tunnelStartFailed);
    Log::flush();
    Log::removeRecorder(recorder);
    EXPECT_EQ(m_delegate.last(), V::invalid);

    bool named = false;
    for (const std::string &line : errors) {
        named = named || line.find(s_lab->viciSocket().toStdString()) != std::string::npos;
    }
    EXPECT_TRUE(named) << "no log line names the socket";
}

}  // namespace
