/*
 * Runs Ikev2PingRound against loopback responders on real sockets and the real clock. A round
 * starts on construction with a host list, one port, a time-out and a completion made by Heard,
 * which files each result under the host's index in that list. The tests wait until enough reports
 * or requests have come in and then compare both sides. A Heard has to outlive its round, because
 * the completion writes through its this pointer.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <map>

#include "app/core/connection/Ikev2Ping.h"
#include "app/core/connection/Ikev2PingRound.h"
#include "support/LoopbackResponder.h"
#include "support/TestHome.h"

namespace {

using Result = Ikev2PingRound::Result;

struct Heard {
    std::map<std::size_t, Result> byHost;
    std::map<std::size_t, qint64> atMs;
    int repeated = 0;
    QElapsedTimer clock;

    Heard() { clock.start(); }
    Ikev2PingRound::Completion completion() {
        return [this](std::span<const Result> results) {
            for (const auto &result : results) {
                // emplace keeps the first result of a host and refuses a second, so a double
                // report raises the counter and leaves the first result as it was.
                if (!byHost.emplace(result.peer, result).second) ++repeated;
                atMs.emplace(result.peer, clock.elapsed());
            }
        };
    }
};

// A server of a candidate list: the address differs, the port is the same for all.
std::vector<std::unique_ptr<LoopbackResponder>> servers(std::vector<ResponderOptions> options) {
    std::vector<std::unique_ptr<LoopbackResponder>> made;
    for (std::size_t i = 0; i < options.size(); ++i) {
        options[i].address = QHostAddress(QString("127.0.0.%1").arg(i + 1));
        options[i].port = made.empty() ? 0 : made[0]->port();
        made.push_back(std::make_unique<LoopbackResponder>(options[i]));
    }
    return made;
}

TEST(Ikev2PingRound, SendsTheRequestToEveryServerAndTimesEachByItsOwnAnswer) {
    const auto answering = servers({{.delayMs = 90}, {.delayMs = 10}, {.silent = true}});
    Heard heard;
    // A name among the addresses: it goes through a probe of its own, to the first server.
    Ikev2PingRound round({"127.0.0.1", "127.0.0.2", "127.0.0.3", "localhost"}, answering[0]->port(),
                         0.2, heard.completion());
    ASSERT_TRUE(waitUntil([&] { return heard.byHost.size() == 4; }));

    for (std::size_t i = 0; i < answering.size(); ++i) {
        ASSERT_FALSE(answering[i]->received().empty()) << i;
        EXPECT_EQ(answering[i]->received()[0], Ikev2Ping::payload()) << i;
    }
    ASSERT_TRUE(heard.byHost.at(0).time);
    ASSERT_TRUE(heard.byHost.at(1).time);
    EXPECT_GE(*heard.byHost.at(0).time, 0.09);
    EXPECT_GE(*heard.byHost.at(1).time, 0.01);
    EXPECT_LT(*heard.byHost.at(1).time, *heard.byHost.at(0).time);
    EXPECT_TRUE(heard.byHost.at(3).time);
    // One request came for the address at index 0 and one for the name at index 3.
    EXPECT_EQ(answering[0]->received().size(), 2u);
    // The silent server: no time and no error, once the time-out and half a second passed.
    EXPECT_FALSE(heard.byHost.at(2).time);
    EXPECT_FALSE(heard.byHost.at(2).error);
    // 0.2 s + 0.5 s = 700 ms, less 5 ms for timer rounding.
    EXPECT_GE(heard.atMs.at(2), 700 - 5);
    EXPECT_EQ(heard.repeated, 0);
}

TEST(Ikev2PingRound, APortOutOfRangeFailsEveryServerAtOnce) {
    LoopbackResponder server;
    // The values lie just outside 1 to 65535, on both sides.
    for (const int port : {0, -1, 65536}) {
        Heard heard;
        Ikev2PingRound round({"127.0.0.1", "localhost"}, port, 3.1, heard.completion());
        // The 2000 ms limit is shorter than the 3.6 s a time-out would take, so waiting for one
        // fails here.
        ASSERT_TRUE(waitUntil([&] { return heard.byHost.size() == 2; }, 2000)) << port;
        for (const auto &[host, result] : heard.byHost) {
            EXPECT_FALSE(result.time) << port << " " << host;
            ASSERT_TRUE(result.error) << port << " " << host;
            EXPECT_EQ(result.error->code, UdpSocketError::Code::badParameter)
                << port << " " << host;
        }
        EXPECT_TRUE(server.received().empty()) << port;
    }
}

TEST(Ikev2PingRound, AnEndedRoundReportsNothingMoreNotEvenForItsNames) {
    LoopbackResponder server({.delayMs = 50});
    Heard heard;
    {
        Ikev2PingRound round({"localhost", "127.0.0.1"}, server.port(), 3.1, heard.completion());
        // Both requests are out but their answers are held for 50 ms, so the round is destroyed at
        // the closing brace while it still waits.
        ASSERT_TRUE(waitUntil([&] { return server.received().size() == 2; }));
    }
    ASSERT_TRUE(waitUntil([&] { return server.answered() == 2; }));
    // The answers have been sent by now; these turns of the event loop give them the chance to be
    // delivered to a listener that should be gone.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(heard.byHost.empty());
}

}  // namespace
