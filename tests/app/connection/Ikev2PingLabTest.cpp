// The probe against strongSwan responders in network namespaces (tests/lab/vpnlab).
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "Lab.h"
#include "NetworkNamespace.h"
#include "app/core/connection/Ikev2Ping.h"
#include "support/TestHome.h"

namespace {

struct Result {
    bool done = false;
    std::optional<double> time;
    std::optional<UdpSocketError> error;
};

}  // namespace

class Ikev2PingLab : public ClientLabSuite {
protected:
    static void SetUpTestSuite() {
        // A responder as it comes, and one that holds its packets for 150 ms.
        startClientLab({QString(), QStringLiteral("delay=150")});
    }
    // The two optionals alone cannot tell a probe that timed out from one that never reported:
    // both are empty. The done flag separates them, and it stays false when waitMs runs out first.
    static Result probe(const QString &host, double timeout, int waitMs = 10000) {
        Result result;
        auto ping = Ikev2Ping::make();
        ping->onCompletion = [&](std::optional<double> time, std::optional<UdpSocketError> error) {
            result = {true, time, error};
        };
        ping->ping(host, 500, timeout);
        waitUntil([&] { return result.done; }, waitMs);
        return result;
    }
};

TEST_F(Ikev2PingLab, AStrongSwanResponderAnswersAndItsReplyTimeIsMeasured) {
    const Result fast = probe(s_lab->responders()[0].address, 3.1);
    ASSERT_TRUE(fast.done);
    ASSERT_TRUE(fast.time) << "no answer from the responder";
    EXPECT_GT(*fast.time, 0.0);
    EXPECT_LT(*fast.time, 1.0);
    EXPECT_FALSE(fast.error);

    // Asking the second responder with the same time-out leaves its 150 ms hold as the known
    // difference, so the reply time has to be at least 0.150 s and longer than the first one.
    const Result slow = probe(s_lab->responders()[1].address, 3.1);
    ASSERT_TRUE(slow.time) << "no answer from the delayed responder";
    EXPECT_GE(*slow.time, 0.150);
    EXPECT_GT(*slow.time, *fast.time);
}

TEST_F(Ikev2PingLab, ASilentAddressTimesOutHalfASecondAfterTheTimeOut) {
    QElapsedTimer clock;
    clock.start();
    const Result silent = probe(s_lab->silentAddress(), 3.1);
    ASSERT_TRUE(silent.done);
    EXPECT_FALSE(silent.time);
    EXPECT_FALSE(silent.error);
    // The probe reports at 3.1 s + 0.5 s = 3600 ms. The lower bound gives 5 ms for timer rounding,
    // the upper one a second for a busy machine.
    EXPECT_GE(clock.elapsed(), 3600 - 5);
    EXPECT_LT(clock.elapsed(), 3600 + 1000);
}
