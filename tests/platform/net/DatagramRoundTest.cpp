/*
 * Drives DatagramRound against UDP responders on loopback: one datagram goes to a list of hosts on
 * a single port, and the outcomes come back in batches through a delivery callback, holding a
 * time, an error or neither. Heard supplies that callback and files the outcomes under each peer's
 * index in the list. A test starts a round, waits with waitUntil() for the outcomes it needs and
 * then looks at what Heard holds. A round ends when it is destroyed, which the last test does
 * early on purpose.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <memory>
#include <set>

#include "platform/net/DatagramRound.h"
#include "support/LoopbackResponder.h"
#include "support/TestHome.h"

namespace {

using Outcome = DatagramRound::Outcome;

// Every outcome a round delivered, batch by batch, with when each peer's came.
struct Heard {
    std::vector<std::vector<Outcome>> batches;
    std::map<std::size_t, Outcome> byPeer;
    std::map<std::size_t, qint64> atMs;
    // Outcomes for a peer that already had one. The maps keep the first, since emplace() does not
    // overwrite, so this count is the only trace of a second.
    std::size_t repeated = 0;
    QElapsedTimer clock;

    // The clock starts here and not with the round, so a Heard has to be made just before its
    // round for atMs to be compared with the deadline.
    Heard() { clock.start(); }
    DatagramRound::Delivery delivery() {
        // The callback holds a pointer to this object, so Heard must outlive the round and must
        // not move. The tests declare it first, which destroys the round before it.
        return [this](std::span<const Outcome> batch) {
            batches.emplace_back(batch.begin(), batch.end());
            for (const auto &outcome : batch) {
                if (!byPeer.emplace(outcome.peer, outcome).second) ++repeated;
                atMs.emplace(outcome.peer, clock.elapsed());
            }
        };
    }
};

std::shared_ptr<const std::vector<QString>> list(std::vector<QString> hosts) {
    // The position of a host in this list is the peer number its outcome carries.
    return std::make_shared<const std::vector<QString>>(std::move(hosts));
}

QHostAddress loopback(int last) {
    return QHostAddress(QString("127.0.0.%1").arg(last));
}

// Responders on 127.0.0.1, .2, … all on one port, as servers of a list answer on one.
std::vector<std::unique_ptr<LoopbackResponder>> respondersOnOnePort(
    std::vector<ResponderOptions> options) {
    std::vector<std::unique_ptr<LoopbackResponder>> responders;
    for (std::size_t i = 0; i < options.size(); ++i) {
        options[i].address = loopback(int(i) + 1);
        // The first responder asks for port 0 and lets the system choose; the rest take the port
        // it got. This works because each is bound to an address of its own.
        options[i].port = responders.empty() ? 0 : responders[0]->port();
        responders.push_back(std::make_unique<LoopbackResponder>(options[i]));
    }
    return responders;
}

int openDescriptors() {
    // Sockets and pipes are not plain files, so QDir lists their links only with the System flag.
    return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

TEST(DatagramRound, EachPeerIsTimedByItsOwnAnswerAndTheSilentOneAtTheDeadline) {
    // The answers come in the order 1, 2, 0, unlike the list, so a round that matched answers to
    // hosts by arrival would get the times wrong.
    const int delays[] = {120, 0, 60};
    std::vector<ResponderOptions> options;
    for (const int delay : delays) options.push_back({.delayMs = delay});
    options.push_back({.silent = true});
    const auto responders = respondersOnOnePort(options);
    std::vector<QString> hosts;
    for (std::size_t i = 0; i < responders.size(); ++i)
        hosts.push_back(loopback(int(i) + 1).toString());

    Heard heard;
    const QByteArray datagram("probe datagram");
    // The last number is the deadline in seconds: 0.6 here is the 600 ms that the silent peer is
    // checked against below.
    DatagramRound round(datagram, list(hosts), responders[0]->port(), 0.3, 0.6, heard.delivery());
    ASSERT_TRUE(waitUntil([&] { return heard.byPeer.size() == hosts.size(); }));

    for (std::size_t i = 0; i < std::size(delays); ++i) {
        const auto &outcome = heard.byPeer.at(i);
        ASSERT_TRUE(outcome.time) << i;
        EXPECT_FALSE(outcome.error) << i;
        // Delays are in milliseconds and times in seconds: 120 must give a time from 0.12 up to
        // 0.17.
        EXPECT_GE(*outcome.time, delays[i] / 1000.0) << i;
        // Far below the next responder's delay: the answer is its own, not a neighbour's.
        EXPECT_LT(*outcome.time, delays[i] / 1000.0 + 0.05) << i;
        ASSERT_EQ(responders[i]->received().size(), 1u) << i;
        EXPECT_EQ(responders[i]->received()[0], datagram) << i;
        // The same source port at every responder shows that the whole list was served from one
        // socket.
        EXPECT_EQ(responders[i]->senderPorts(), responders[0]->senderPorts()) << i;
    }
    const auto &silent = heard.byPeer.at(3);
    // Silence is not an error: a peer that never answered has neither a time nor an error.
    EXPECT_FALSE(silent.time);
    EXPECT_FALSE(silent.error);
    EXPECT_GE(heard.atMs.at(3), 600);
    EXPECT_EQ(heard.repeated, 0u);
}

TEST(DatagramRound, APeerAskedTwiceHasItsAnswersSharedInTheOrderItWasAsked) {
    LoopbackResponder server({.numbered = true});
    Heard heard;
    // All three entries have the same address and port, so the sender of an answer cannot say
    // which entry it belongs to. Each entry must still get one answer, and none may get two.
    DatagramRound round("probe", list({"127.0.0.1", "127.0.0.1", "127.0.0.1"}), server.port(), 3,
                        3.5, heard.delivery());
    ASSERT_TRUE(waitUntil([&] { return heard.byPeer.size() == 3; }));
    for (std::size_t peer = 0; peer < 3; ++peer) EXPECT_TRUE(heard.byPeer.at(peer).time) << peer;
    EXPECT_EQ(server.answered(), 3);
    EXPECT_EQ(heard.repeated, 0u);
}

TEST(DatagramRound, StrangersAndRepeatedAnswersAreNoAnswer) {
    LoopbackResponder silent({.silent = true});
    LoopbackResponder chatty({.replies = 3});
    Heard heard;
    // Both on 127.0.0.1 but only the silent one's port is asked.
    DatagramRound round("probe", list({"127.0.0.1"}), silent.port(), 0.2, 0.4, heard.delivery());
    // The round's own port is not known here; the silent responder learns it from the datagram it
    // receives, and the stranger needs it to write to.
    ASSERT_TRUE(waitUntil([&] { return silent.senderPorts().size() == 1; }));
    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress::LocalHost, 0));
    stranger.writeDatagram("not the server", QHostAddress::LocalHost, silent.senderPorts()[0]);
    ASSERT_TRUE(waitUntil([&] { return heard.byPeer.size() == 1; }));
    // The stray datagram came long before the deadline, so a round that took it for an answer
    // would report a time, and do so before 400 ms.
    EXPECT_FALSE(heard.byPeer.at(0).time);
    EXPECT_GE(heard.atMs.at(0), 400);

    Heard twice;
    DatagramRound again("probe", list({"127.0.0.1"}), chatty.port(), 0.2, 0.4, twice.delivery());
    ASSERT_TRUE(waitUntil([&] { return twice.byPeer.size() == 1; }));
    // The outcome is already there; these turns give the two extra answers time to arrive and
    // cause a second batch if they were not ignored.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(twice.byPeer.at(0).time);
    EXPECT_EQ(twice.batches.size(), 1u);
}

TEST(DatagramRound, WhatCannotBeTriedFailsAtOnce) {
    LoopbackResponder server;
    struct Case {
        const char *name;
        std::vector<QString> hosts;
        quint16 port;
        // One entry for each host; nullopt means that no failure is expected for it.
        std::vector<std::optional<UdpSocketError::Code>> expected;
    };
    // Hosts must be given as addresses: even localhost fails with hostNotFound. One bad entry does
    // not spoil its neighbours, while port 0 fails every entry.
    const Case cases[] = {
        {"a name", {"localhost"}, server.port(), {UdpSocketError::Code::hostNotFound}},
        {"a name among addresses",
         {"127.0.0.1", "no-such-host.invalid", "::1"},
         server.port(),
         {std::nullopt, UdpSocketError::Code::hostNotFound, std::nullopt}},
        {"no port",
         {"127.0.0.1", "127.0.0.2"},
         0,
         {UdpSocketError::Code::badParameter, UdpSocketError::Code::badParameter}},
    };
    for (const auto &c : cases) {
        Heard heard;
        // A deadline far away: only failures can come in time.
        DatagramRound round("probe", list(c.hosts), c.port, 30, 30, heard.delivery());
        const auto failures = std::count_if(c.expected.begin(), c.expected.end(),
                                            [](const auto &code) { return code.has_value(); });
        ASSERT_TRUE(waitUntil([&] {
            return std::count_if(heard.byPeer.begin(), heard.byPeer.end(), [](const auto &entry) {
                       return entry.second.error.has_value();
                   }) == failures;
        })) << c.name;
        for (std::size_t peer = 0; peer < c.expected.size(); ++peer) {
            if (!c.expected[peer]) continue;
            ASSERT_TRUE(heard.byPeer.count(peer)) << c.name << " " << peer;
            ASSERT_TRUE(heard.byPeer.at(peer).error) << c.name << " " << peer;
            EXPECT_EQ(heard.byPeer.at(peer).error->code, *c.expected[peer])
                << c.name << " " << peer;
            EXPECT_FALSE(heard.byPeer.at(peer).time) << c.name << " " << peer;
        }
    }
}

// A list longer than a batch and than the descriptors the process may still open: one socket
// serves it, every peer answers, and the main thread hears it a batch a turn.
TEST(DatagramRound, ALongListNeedsNoDescriptorPerPeerAndArrivesInBoundedBatches) {
    constexpr int kResponders = 32;
    // Each answers at its own moment, so that no burst of answers overflows a socket's buffer.
    std::vector<ResponderOptions> options;
    for (int i = 0; i < kResponders; ++i) options.push_back({.delayMs = 5 * i});
    const auto responders = respondersOnOnePort(options);
    std::vector<QString> hosts;
    // Fifty more than one batch can hold, so at least two batches must come, whatever the limit
    // is.
    const std::size_t count = DatagramRound::batchLimit + 50;
    for (std::size_t i = 0; i < count; ++i)
        hosts.push_back(loopback(int(i % kResponders) + 1).toString());

    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit tight = original;
    // Leaves room for eight more descriptors, far too few for a socket per peer. Only the soft
    // limit is lowered, so it can be raised again without privileges.
    tight.rlim_cur = rlim_t(openDescriptors() + 8);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    Heard heard;
    {
        DatagramRound round("probe", list(hosts), responders[0]->port(), 3, 3.5, heard.delivery());
        // EXPECT and not ASSERT, as ASSERT would return from the test with the limit still lowered
        // for the rest of the process. The block also ends the round before the limit goes back
        // up.
        EXPECT_TRUE(waitUntil([&] { return heard.byPeer.size() == count; }, 10'000));
    }
    setrlimit(RLIMIT_NOFILE, &original);

    ASSERT_EQ(heard.byPeer.size(), count);
    std::size_t answered = 0;
    for (const auto &[peer, outcome] : heard.byPeer) {
        // The streamed message reads outcome.error only when the check fails, which is just when
        // there is an error to read.
        EXPECT_FALSE(outcome.error) << peer << ": " << outcome.error->description().toStdString();
        if (outcome.time) ++answered;
    }
    EXPECT_EQ(answered, count);
    EXPECT_EQ(heard.repeated, 0u);
    EXPECT_GE(heard.batches.size(), 2u);
    for (const auto &batch : heard.batches) EXPECT_LE(batch.size(), DatagramRound::batchLimit);
    std::set<quint16> senders;
    for (const auto &responder : responders) {
        senders.insert(responder->senderPorts().begin(), responder->senderPorts().end());
    }
    EXPECT_EQ(senders.size(), 1u);
}

TEST(DatagramRound, AnEndedRoundDeliversNothingMoreAndDoesNotWaitForItsDeadline) {
    LoopbackResponder silent({.silent = true});
    // Late enough that its answer never shares the first batch with the name's failure.
    LoopbackResponder server({.delayMs = 200});
    // Taken once both responders have their sockets, so that these do not show up as a difference
    // later.
    const int before = openDescriptors();
    QElapsedTimer clock;
    clock.start();
    {
        Heard heard;
        DatagramRound round("probe", list({"127.0.0.1"}), silent.port(), 60, 60, heard.delivery());
        // Makes sure that the round has really opened its socket and sent before it is destroyed
        // at the end of the block.
        ASSERT_TRUE(waitUntil([&] { return silent.received().size() == 1; }));
    }
    // Ended well before its deadline, and its socket given back.
    EXPECT_LT(clock.elapsed(), 30'000);
    EXPECT_EQ(openDescriptors(), before);

    // Ended from its own delivery: the rest of the list is never heard of.
    std::size_t delivered = 0;
    // Declared before it is filled so that the callback can refer to it. A delivery from inside
    // the constructor would find it still null, and its reset() would end nothing.
    std::unique_ptr<DatagramRound> round;
    round =
        std::make_unique<DatagramRound>("probe", list({"127.0.0.1", "no-such-host.invalid"}),
                                        server.port(), 60, 60, [&](std::span<const Outcome> batch) {
                                            delivered += batch.size();
                                            // Destroys the round while it is still calling this
                                            // function, so the round must not touch its own
                                            // members after such a delivery returns.
                                            round.reset();
                                        });
    ASSERT_TRUE(waitUntil([&] { return !round; }));
    // Waits until the server has replied to the round that is gone, then lets a few turns pass in
    // which that reply could wrongly be delivered. The one outcome counted is the failure of the
    // name.
    ASSERT_TRUE(waitUntil([&] { return server.answered() == 1; }));
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(delivered, 1u);
}

}  // namespace
