/*
 * Runs HttpAnalyticsClient against a local FakeService to check what it sends, keeps on disk,
 * resends and drops. Records go from track and the people calls into a queue backed by a journal,
 * and leave it in batches on a flush, whether asked for, due by the minute or due as a resend.
 * Time belongs to the ManualScheduler while the requests are real, so a test first advances the
 * clock and then waits for the network. Clients in one test share a storage folder, which is how a
 * restart is played out.
 */
#include <gtest/gtest.h>

#include "FakeService.h"
#include "platform/analytics/HttpAnalyticsClient.h"
#include "platform/bundle/DeploymentSettings.h"
#include "support/Fifo.h"
#include "support/ManualScheduler.h"
#include "support/OutsizedJson.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// The clock of each client from makeClient stands still here, so the time in a record can be
// compared exactly.
constexpr qint64 kTime = 1'700'000'000'123;
// How long a test waits for the proxy at most: a loaded machine or a sanitizer build makes TLS
// slow, and the wait ends as soon as its condition holds.
constexpr int kPatience = 20'000;

class AnalyticsClientTest : public ::testing::Test {
protected:
    // The service starts first, because the settings it hands out are shared for the clients made
    // afterwards.
    void SetUp() override {
        ASSERT_TRUE(service.start());
        DeploymentSettings::setShared(service.deploymentSettings());
    }
    // The shared settings outlive a test, so they go back to the defaults instead of pointing
    // later tests at this service.
    void TearDown() override { DeploymentSettings::setShared(DeploymentSettings()); }

    // Two clients built from this in one test read and write the same files, under the folder's
    // LIVE subfolder.
    HttpAnalyticsClient::Configuration configuration(std::size_t batchSize = 3) const {
        HttpAnalyticsClient::Configuration c;
        c.token = "project-token";
        c.instanceName = "LIVE";
        c.serverUrl = QUrl(service.deploymentSettings().analyticsProxyUrl);
        c.storageFolder = folder.path();
        c.batchSize = batchSize;
        return c;
    }

    // The client holds a pointer to the fixture's scheduler, so it has to be gone before the
    // fixture is; tests keep it in a local. No timed flush or resend happens until a test advances
    // that scheduler.
    std::unique_ptr<HttpAnalyticsClient> makeClient(std::size_t batchSize = 3) {
        auto client =
            std::make_unique<HttpAnalyticsClient>(configuration(batchSize), nullptr, &scheduler);
        client->setClock([] { return kTime; });
        return client;
    }

    // Flushes and waits for the flush to complete.
    bool flushed(HttpAnalyticsClient &client) {
        // True means that the attempt has ended, not that anything was delivered, so tests look at
        // the queue counts and the service as well.
        bool done = false;
        client.flush([&] { done = true; });
        return waitUntil([&] { return done; }, kPatience);
    }

    // Includes requests the service answered with an error, so one event sent three times gives
    // three bodies.
    QList<nlohmann::json> trackBodies() const {
        QList<nlohmann::json> bodies;
        for (const auto &request : service.requests("/analytics/track")) {
            bodies.append(request.json());
        }
        return bodies;
    }

    FakeService service;
    QTemporaryDir folder;
    ManualScheduler scheduler;
};

TEST_F(AnalyticsClientTest, SendsEventsAndPeopleUpdatesInBatchesUnderTokenDistinctIdAndTime) {
    auto client = makeClient(3);
    const QString id = client->distinctId();
    ASSERT_FALSE(id.isEmpty());
    for (int i = 1; i <= 7; ++i) {
        client->track(QString("Event %1").arg(i), {{"Plan ID", qint64(i)}, {"Channel", "client"}});
    }
    client->peopleSet({{"Plan Type", "paid"}});
    client->peopleSetOnce({{"Initial channel", "client"}});
    client->peopleAdd({{"Launches", qint64(1)}});
    client->peopleUnion({{"Devices", QStringList{"a"}}});
    ASSERT_TRUE(flushed(*client));

    EXPECT_EQ(service.analytics().trackBatches, 3) << "7 events in batches of 3";
    EXPECT_EQ(service.analytics().engageBatches, 2) << "4 updates in batches of 3";
    ASSERT_EQ(service.analytics().events.size(), 7);
    const auto &first = service.analytics().events.first();
    EXPECT_EQ(first.name, "Event 1");
    auto properties = first.properties;
    // The insert id cannot be predicted here: its length is checked, then it is taken out so the
    // rest can be compared whole.
    const std::string insertId = properties["$insert_id"].get<std::string>();
    EXPECT_EQ(insertId.size(), 32u);
    properties.erase("$insert_id");
    EXPECT_EQ(properties, (nlohmann::json{{"Plan ID", 1},
                                          {"Channel", "client"},
                                          {"token", "project-token"},
                                          {"distinct_id", id.toStdString()},
                                          {"time", kTime}}));

    // People updates carry their identity under names with a dollar sign, while events use plain
    // token, distinct_id and time.
    const nlohmann::json identity = {
        {"$token", "project-token"}, {"$distinct_id", id.toStdString()}, {"$time", kTime}};
    const std::pair<const char *, nlohmann::json> expected[] = {
        {"$set", {{"Plan Type", "paid"}}},
        {"$set_once", {{"Initial channel", "client"}}},
        {"$add", {{"Launches", 1}}},
        {"$union", {{"Devices", {"a"}}}},
    };
    ASSERT_EQ(service.analytics().peopleUpdates.size(), 4);
    // The comparison goes by position, so the updates must arrive in the order of the calls, even
    // across the two batches.
    for (int i = 0; i < 4; ++i) {
        nlohmann::json update = identity;
        update[expected[i].first] = expected[i].second;
        EXPECT_EQ(service.analytics().peopleUpdates[i], update) << expected[i].first;
    }
    EXPECT_EQ(client->queuedEventCount(), 0u);
    EXPECT_EQ(client->queuedPeopleCount(), 0u);
}

TEST_F(AnalyticsClientTest, FlushesEveryMinuteThroughTheScheduler) {
    auto client = makeClient();
    client->track("Signup", {});
    scheduler.advance(59.9);
    // Lets a request that started too early make progress before its absence is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(service.requests("/analytics/track").isEmpty()) << "nothing before the minute";
    scheduler.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return service.analytics().events.size() == 1; }, kPatience));
    // The event stays queued until the answer arrives. Waiting for that keeps the first Signup
    // from being sent again along with the second.
    ASSERT_TRUE(waitUntil([&] { return client->queuedEventCount() == 0; }, kPatience));

    client->track("Signup", {});
    scheduler.advance(60);
    EXPECT_TRUE(waitUntil([&] { return service.analytics().events.size() == 2; }, kPatience))
        << "and every minute after";
}

TEST_F(AnalyticsClientTest, KeepsWhatWaitsOnDiskAcrossARestart) {
    QString id;
    {
        // This client ends without a flush, so whatever the next one holds must have come from the
        // disk.
        auto client = makeClient();
        id = client->distinctId();
        client->track("Before the restart 1", {{"n", qint64(1)}});
        client->track("Before the restart 2", {});
        client->peopleSet({{"Plan Type", "free"}});
    }
    // A crash in the middle of a write leaves a cut-off last line.
    QFile journal(folder.path() + "/LIVE/events.journal");
    ASSERT_TRUE(journal.open(QIODevice::Append));
    // No closing brace and no newline: the next client must skip this piece and still count two
    // events, not three.
    journal.write("+{\"event\":\"torn");
    journal.close();

    auto client = makeClient();
    EXPECT_EQ(client->distinctId(), id) << "the same installation keeps its identity";
    EXPECT_EQ(client->queuedEventCount(), 2u);
    EXPECT_EQ(client->queuedPeopleCount(), 1u);
    client->track("After the restart", {});
    ASSERT_TRUE(flushed(*client));
    QStringList names;
    for (const auto &event : service.analytics().events) names << event.name;
    EXPECT_EQ(names,
              (QStringList{"Before the restart 1", "Before the restart 2", "After the restart"}));
    EXPECT_EQ(service.analytics().peopleUpdates.size(), 1);

    // A third client reads the journals afresh, which shows that delivery cleared the files and
    // not just the queue in memory.
    auto again = makeClient();
    EXPECT_EQ(again->queuedEventCount(), 0u) << "what was delivered is gone from the disk too";
}

TEST_F(AnalyticsClientTest, ResendsAfterNetworkErrorsAnd5xxWithGrowingDelaysAndDropsOther4xx) {
    auto client = makeClient();
    // Queued replies are used up one per request: 503, then 500, after which the service accepts
    // as usual.
    service.enqueue("POST", "/analytics/track", FakeReply::empty(503));
    service.enqueue("POST", "/analytics/track", FakeReply::empty(500));
    client->track("Connection attempt", {});
    ASSERT_TRUE(flushed(*client)) << "a flush completes after a failed attempt too";
    EXPECT_EQ(client->queuedEventCount(), 1u);
    // The minute's flush waits in the same scheduler, but the resend is due sooner, so this reads
    // the resend's delay.
    EXPECT_DOUBLE_EQ(scheduler.nextDueIn(), 5);
    scheduler.advance(5);
    ASSERT_TRUE(
        waitUntil([&] { return service.requests("/analytics/track").size() == 2; }, kPatience));
    // The service sees the request before the client sees the 500, so the new delay has to be
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return scheduler.nextDueIn() == 10; }, kPatience))
        << "the delay grows";
    scheduler.advance(10);
    ASSERT_TRUE(waitUntil([&] { return service.analytics().events.size() == 1; }, kPatience));
    // The service records the batch before its answer reaches the client.
    ASSERT_TRUE(waitUntil([&] { return client->queuedEventCount() == 0; }, kPatience));
    const auto bodies = trackBodies();
    ASSERT_EQ(bodies.size(), 3);
    EXPECT_EQ(bodies[0], bodies[2]) << "the same batch, insert id and all, goes again";

    // The connection refused: the batch waits and goes once the service is back.
    service.stop();
    client->track("Connection dropped", {});
    ASSERT_TRUE(flushed(*client));
    EXPECT_EQ(client->queuedEventCount(), 1u);
    // Nothing gives the client a new address, so the service has to come back under the old one.
    ASSERT_TRUE(service.start());
    // Advances by whatever is due next, so this step does not depend on how far the delay has
    // grown.
    scheduler.advance(scheduler.nextDueIn());
    ASSERT_TRUE(waitUntil([&] { return service.analytics().events.size() == 2; }, kPatience));
    ASSERT_TRUE(waitUntil([&] { return client->queuedEventCount() == 0; }, kPatience));

    // A refused batch would only be refused again: it is dropped.
    service.enqueue("POST", "/analytics/track", FakeReply::json(400, {{"error", "bad"}}));
    client->track("Refused", {});
    ASSERT_TRUE(flushed(*client));
    EXPECT_EQ(client->queuedEventCount(), 0u);
    // Still two events: the empty queue above comes from dropping the batch, not from delivering
    // it.
    EXPECT_EQ(service.analytics().events.size(), 2);
}

TEST_F(AnalyticsClientTest, OptingOutDropsWhatWaitsAndRecordsNothingUntilOptedInAgain) {
    {
        auto client = makeClient();
        client->track("Queued", {});
        client->peopleSet({{"a", "b"}});
        // Both queues are emptied at once, and the two calls after it leave no trace, so the
        // counts are 0 without a flush.
        client->optOutTracking();
        EXPECT_TRUE(client->hasOptedOutTracking());
        client->track("While out", {});
        client->peopleSet({{"a", "c"}});
        EXPECT_EQ(client->queuedEventCount(), 0u);
        EXPECT_EQ(client->queuedPeopleCount(), 0u);
        // With nothing to send, a flush must still call back, or this would wait until the
        // timeout.
        ASSERT_TRUE(flushed(*client));
    }
    auto client = makeClient();
    EXPECT_TRUE(client->hasOptedOutTracking()) << "the choice outlives the process";
    EXPECT_EQ(client->queuedEventCount(), 0u) << "the dropped queue is gone from the disk";
    client->optInTracking();
    client->track("Back in", {});
    ASSERT_TRUE(flushed(*client));
    ASSERT_EQ(service.analytics().events.size(), 1);
    EXPECT_EQ(service.analytics().events.first().name, "Back in");
    EXPECT_TRUE(service.analytics().peopleUpdates.isEmpty());
}

TEST_F(AnalyticsClientTest, IdentifyTakesTheNewDistinctIdForLaterRecordsAndKeepsIt) {
    {
        auto client = makeClient();
        client->track("Before", {});
        // Both events leave in the same flush, yet Before keeps the earlier id: a record takes its
        // id when it is made, not when it is sent.
        client->identify("installer-distinct-id");
        client->track("After", {});
        client->peopleSet({{"Plan Type", "free"}});
        ASSERT_TRUE(flushed(*client));
    }
    const auto &events = service.analytics().events;
    ASSERT_EQ(events.size(), 2);
    EXPECT_NE(events[0].properties["distinct_id"], "installer-distinct-id");
    EXPECT_EQ(events[1].properties["distinct_id"], "installer-distinct-id");
    EXPECT_EQ(service.analytics().peopleUpdates.first()["$distinct_id"], "installer-distinct-id");
    // A new client over the same folder, so the id must have been read back from the disk.
    EXPECT_EQ(makeClient()->distinctId(), "installer-distinct-id");
}

TEST_F(AnalyticsClientTest, AFullQueueDropsTheOldestFirst) {
    auto c = configuration(10);
    // With room for three, the fourth event pushes out e1 and the fifth e2. The batch size of 10
    // is larger than the queue, so it is the capacity alone that limits what is kept.
    c.queueCapacity = 3;
    HttpAnalyticsClient client(c, nullptr, &scheduler);
    for (int i = 1; i <= 5; ++i) client.track(QString("e%1").arg(i), {});
    EXPECT_EQ(client.queuedEventCount(), 3u);
    {
        // Opened while the first client still lives and closed before the flush; it just reads
        // back what the journal holds.
        HttpAnalyticsClient reloaded(c, nullptr, &scheduler);
        EXPECT_EQ(reloaded.queuedEventCount(), 3u) << "the bound holds on disk too";
    }
    ASSERT_TRUE(flushed(client));
    QStringList names;
    for (const auto &event : service.analytics().events) names << event.name;
    EXPECT_EQ(names, (QStringList{"e3", "e4", "e5"}));
}

TEST_F(AnalyticsClientTest, SendsNothingToAnAddressThatIsNoHttps) {
    auto c = configuration();
    // The host is the running service's own, so the empty request list comes from the scheme and
    // not from an unreachable address.
    c.serverUrl = QUrl("http://" + service.apiHost() + "/analytics/track");
    HttpAnalyticsClient client(c, nullptr, &scheduler);
    client.track("Plain", {});
    ASSERT_TRUE(flushed(client));
    EXPECT_TRUE(service.requests().isEmpty());
    // The flush completes but the event stays, unlike one answered with 400, which is dropped.
    EXPECT_EQ(client.queuedEventCount(), 1u) << "kept for a corrected address";
}

// What waits to be sent and the client's state are read as the client starts, at the launch:
// FIFOs in their places must not hold it up. They are taken for nothing kept, and replaced by
// the client's own files as it records.
TEST_F(AnalyticsClientTest, FifosInPlaceOfTheJournalsAndTheStateNeitherHoldUpTheStartNorStay) {
    const QString instance = folder.filePath("LIVE");
    // The client has not run yet, so its folder must be made by hand for the FIFOs to lie where it
    // will look.
    ASSERT_TRUE(QDir().mkpath(instance));
    const QStringList fifos = {instance + "/state.json", instance + "/events.journal",
                               instance + "/people.journal"};
    for (const QString &fifo : fifos) ASSERT_TRUE(makeFifo(fifo)) << fifo.toStdString();

    std::unique_ptr<HttpAnalyticsClient> client;
    // Opening a FIFO for reading normally blocks until something opens it for writing, so a plain
    // open during construction would hang here.
    EXPECT_TRUE(endsWithoutAWriter(fifos, [&] { client = makeClient(3); }));
    ASSERT_TRUE(client);
    EXPECT_FALSE(client->distinctId().isEmpty());
    EXPECT_EQ(client->queuedEventCount(), 0u);

    client->track("Launch", {{"Channel", "client"}});
    // isFile is false for a FIFO, so this holds once a regular file has taken its place. The
    // people journal is not checked, as no people update is recorded.
    EXPECT_TRUE(QFileInfo(instance + "/events.journal").isFile());
    EXPECT_TRUE(QFileInfo(instance + "/state.json").isFile());
    ASSERT_TRUE(flushed(*client));
    ASSERT_EQ(service.analytics().events.size(), 1);
}

// The journal is a file that anything of the user's may write to: a record in it is held to the
// limits of every JSON from outside, and one past them is not sent.
TEST_F(AnalyticsClientTest, AJournalRecordPastTheJsonLimitsIsNotSent) {
    const QString instance = folder.filePath("LIVE");
    ASSERT_TRUE(QDir().mkpath(instance));
    // Builds the JSON of one event by hand; the leading plus and the newline that make it a
    // journal line are added where it is written.
    const auto record = [](const char *name, const char *insertId) {
        return QByteArray(R"({"event": ")") + name +
               R"(", "properties": {"token": "project-token", "distinct_id": "d", "$insert_id": ")" +
               insertId + R"(", "time": 1}})";
    };
    QFile journal(instance + "/events.journal");
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.write("+" + record("Before", "i-1") + "\n");
    // The oversized record stands between two ordinary ones, so the test also shows that the
    // records around it survive.
    journal.write("+" + OutsizedJson::nestedPastTheLimit(record("Deep", "i-2")) + "\n");
    journal.write("+" + record("After", "i-3") + "\n");
    journal.close();

    auto client = makeClient(3);
    // All three count after loading; the deep one falls away when the flush comes to it.
    EXPECT_EQ(client->queuedEventCount(), 3u);
    ASSERT_TRUE(flushed(*client));
    QStringList names;
    for (const auto &event : service.analytics().events) names << event.name;
    EXPECT_EQ(names, (QStringList{"Before", "After"}));
    // The deep record is not kept for another try, so it cannot hold up later flushes.
    EXPECT_EQ(client->queuedEventCount(), 0u);
}

}  // namespace
