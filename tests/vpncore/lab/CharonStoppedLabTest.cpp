// charon going away under the facade: a lab of its own, since the test stops its charon.
#include "VpnCoreLab.h"
#include "platform/log/Log.h"

#include <signal.h>

namespace {

using V = VpnConnectionStatus;

class CharonStopped : public VpnCoreLab {
protected:
    static void SetUpTestSuite() { startLab({}); }
};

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
