/*
 * Runs install attribution and the intake of the installer's data file against the fixture's fake
 * service. A launch with no "cid" in defaults posts a registration and stores the click id of the
 * reply under "cid"; a launch that finds one fetches its record instead. The decoded record lives
 * in TrackingDefaults::shared(), so a test that wants a fresh launch resets that object and leaves
 * defaults alone. The launch time-out runs on the fixture's scheduler and is moved by hand, while
 * replies arrive in real time and are awaited with waitUntil.
 */
#include "TrackingFixture.h"
#include "app/tracking/FeedbackApi.h"
#include "app/tracking/InstallAttribution.h"
#include "app/tracking/PkgInstallerDataFile.h"
#include "support/OutsizedJson.h"

#include <sys/stat.h>
#include <QDir>
#include <QFile>

namespace {

using json = nlohmann::json;

class AttributionTest : public TrackingFixture {
protected:
    // One launch's attribution request; true when the launch went on.
    bool launch(double timeout = 10) {
        bool wentOn = false;
        attribution->request(timeout, [&] { wentOn = true; });
        // Nothing here advances the scheduler, so the time-out cannot be what ends the wait. A
        // false result means that kPatience ran out, which is why callers assert on it.
        return waitUntil([&] { return wentOn; }, kPatience);
    }

    std::unique_ptr<InstallAttribution> attribution;

    void SetUp() override {
        // The fixture's own set-up comes first because the object built next takes its defaults
        // and its scheduler.
        TrackingFixture::SetUp();
        attribution = std::make_unique<InstallAttribution>(*defaults, nullptr, &scheduler);
    }
};

// The first launch finds no "cid" and registers with a POST. The second finds the stored "click-1"
// and asks for that record, so the service still holds a single one.
TEST_F(AttributionTest, ANewInstallRegistersOnceAndLaterLaunchesFetchItsRecord) {
    ASSERT_TRUE(launch());
    ASSERT_EQ(service.attribution().clickRequests.size(), 1);
    // This refers into the service's own list, so it is read before the second launch adds to that
    // list.
    const FakeRequest &registration = service.attribution().clickRequests.first();
    EXPECT_EQ(registration.line(), "POST /v2/feedback");
    EXPECT_EQ(registration.json(),
              (json{{"clickData", {{"custom", {{"installationCounter", 1}}}}}}));
    // The reply echoes the number: it is read as text, so the install counts as registered.
    EXPECT_EQ(defaults->stringForKey("cid"), "click-1");
    const auto &record = TrackingDefaults::shared().feedbackData;
    ASSERT_TRUE(record);
    EXPECT_EQ(record->clickData.custom, (QMap<QString, QString>{{"installationCounter", "1"}}));

    // Drops the record held in memory, as a new process would, but not "cid" in defaults. That
    // stored id is what turns the second request from a POST into a GET.
    TrackingDefaults::reset();
    ASSERT_TRUE(launch());
    ASSERT_EQ(service.attribution().clickRequests.size(), 2);
    EXPECT_EQ(service.attribution().clickRequests.last().line(),
              "GET /v2/feedback/click-1?resolve=1");
    EXPECT_TRUE(TrackingDefaults::shared().feedbackData);
    EXPECT_EQ(service.attribution().records.size(), 1) << "no second registration";
}

TEST_F(AttributionTest, TheLaunchGoesOnAfterTenSecondsWithoutAReply) {
    // The reply is held back well beyond the length of the test, so only the time-out can let the
    // launch go on.
    service.enqueue("POST", "/v2/feedback", FakeReply::json(200, {}).after(30));
    bool wentOn = false;
    attribution->request(10, [&] { wentOn = true; });
    // The predicate is never true, so the whole wait is spent. It shows that passing real time
    // does not release the launch, as the ten seconds count on the scheduler.
    waitUntil([] { return false; }, 100);
    EXPECT_FALSE(wentOn);
    // Ten is exactly the limit given to request, and the callback must run inside this call
    // because no wait follows before the check.
    scheduler.advance(10);
    EXPECT_TRUE(wentOn);
    EXPECT_FALSE(defaults->stringForKey("cid"));
    EXPECT_FALSE(TrackingDefaults::shared().feedbackData);
}

// The time-out releases the launch but does not drop the request. When the reply comes it still
// stores "cid" and the record, without calling the callback a second time.
TEST_F(AttributionTest, ARegistrationReplyAfterTheTimeOutIsKeptSoTheNextLaunchFetchesIt) {
    // The POST below gets a canned reply, so the record is also placed in the service for the
    // second launch to find under "late-1".
    service.attribution().addRecord(json::object(), "late-1");
    const json record = {{"id", "r-late"}, {"clickId", "late-1"}, {"clickData", json::object()}};
    service.enqueue("POST", "/v2/feedback", FakeReply::json(200, record).after(1));
    // A count instead of a flag, so that a second call by the late reply would show as 2.
    int wentOn = 0;
    attribution->request(10, [&] { ++wentOn; });
    scheduler.advance(10);
    EXPECT_EQ(wentOn, 1) << "the launch did not wait for the reply";
    EXPECT_FALSE(defaults->stringForKey("cid"));

    // Only "cid" is awaited; the record is then checked at once, so both must be in place
    // together.
    ASSERT_TRUE(waitUntil([&] { return defaults->stringForKey("cid").has_value(); }, kPatience));
    EXPECT_EQ(defaults->stringForKey("cid"), "late-1");
    ASSERT_TRUE(TrackingDefaults::shared().feedbackData);
    EXPECT_EQ(TrackingDefaults::shared().feedbackData->id, "r-late");
    EXPECT_EQ(wentOn, 1) << "the launch goes on once";

    TrackingDefaults::reset();
    ASSERT_TRUE(launch());
    QStringList lines;
    // The fake service lists its requests for both hosts' paths, so the prefix picks out those of
    // the attribution API before their order is compared.
    for (const FakeRequest &request : service.requests()) {
        if (request.path.startsWith("/v2/feedback")) lines << request.line();
    }
    EXPECT_EQ(lines, (QStringList{"POST /v2/feedback", "GET /v2/feedback/late-1?resolve=1"}))
        << "one registration only";
}

// Whatever the reply, the launch must go on. What the reply decides is whether a record is kept in
// memory and a "cid" in defaults.
TEST_F(AttributionTest, OnlyADecodableReplyWithStatus200IsARecord) {
    const json record = {{"id", "r"}, {"clickId", "c"}, {"clickData", json::object()}};
    struct Case {
        const char *what;
        FakeReply reply;
        // Expected of both stores at once: a refused reply may leave neither a record nor a click
        // id behind.
        bool isRecord;
    };
    // A record needs status 200 exactly, texts for id and clickId, and an object for clickData.
    // One wrong type deep inside, such as the number 3 for connection_attempts, refuses the whole
    // reply and not just that field. The two outsized bodies are built around the valid record, so
    // their size or depth is the reason for refusal, not missing fields.
    const Case cases[] = {
        {"200 with a record", FakeReply::json(200, record), true},
        {"201 with a record", FakeReply::json(201, record), false},
        {"200 without id", FakeReply::json(200, {{"clickId", "c"}, {"clickData", json::object()}}),
         false},
        {"200 with a null click id",
         FakeReply::json(200, {{"id", "r"}, {"clickId", nullptr}, {"clickData", json::object()}}),
         false},
        {"200 with a number for a text",
         FakeReply::json(
             200, {{"id", "r"}, {"clickId", "c"}, {"clickData", {{"connection_attempts", 3}}}}),
         false},
        {"200 not JSON", FakeReply::text(200, "<html>"), false},
        {"200 with a record nested past the limit",
         FakeReply::text(200,
                         OutsizedJson::nestedPastTheLimit(QByteArray::fromStdString(record.dump())),
                         "application/json"),
         false},
        {"200 with a record among too many values",
         FakeReply::text(200,
                         OutsizedJson::withTooManyValues(QByteArray::fromStdString(record.dump())),
                         "application/json"),
         false},
        {"200 empty", FakeReply::text(200, ""), false},
        {"503", FakeReply::empty(503), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both stores are emptied for each row. The first row stores "c", and with that left in
        // place the next launch would send a GET and the POST reply queued below would go unused.
        defaults->removeObject("cid");
        TrackingDefaults::reset();
        service.enqueue("POST", "/v2/feedback", c.reply);
        ASSERT_TRUE(launch());
        EXPECT_EQ(TrackingDefaults::shared().feedbackData.has_value(), c.isRecord);
        EXPECT_EQ(defaults->stringForKey("cid").has_value(), c.isRecord);
    }
}

TEST_F(AttributionTest, TheClickIdentifierStaysOnePathSegment) {
    // Sent bare, "/" would split the segment, "?" would begin the query, "#" would begin a
    // fragment and "%" would read as the start of an escape. Encoded they become %2F, %3F, %23 and
    // %25, and the space becomes %20.
    const QString clickId = "a/b?c d#e%";
    service.attribution().addRecord(json::object(), clickId);
    // The id is stored as it is; the escaping belongs to the URL alone, so the checks below expect
    // the plain text again.
    defaults->set(clickId, "cid");
    ASSERT_TRUE(launch());
    EXPECT_EQ(service.attribution().clickRequests.last().line(),
              "GET /v2/feedback/a%2Fb%3Fc%20d%23e%25?resolve=1");
    ASSERT_TRUE(TrackingDefaults::shared().feedbackData);
    EXPECT_EQ(TrackingDefaults::shared().feedbackData->clickId, clickId);
    EXPECT_EQ(defaults->stringForKey("cid"), clickId) << "a fetch never replaces it";
}

TEST_F(AttributionTest, TheUpgradeScreenUpdatesTheRecordThenOpensThePageWhatever) {
    const QString clickId = service.attribution().addRecord({{"campaign", "spring"}});
    defaults->set(clickId, "cid");
    bool opened = false;
    attribution->updateConversion(ConversionPoint::subscriptionExpiredScreen,
                                  [&] { opened = true; });
    ASSERT_TRUE(waitUntil([&] { return opened; }, kPatience));
    const FakeRequest &update = service.attribution().clickRequests.last();
    EXPECT_EQ(update.line(), "PUT /v2/feedback/click-1?resolve=1");
    EXPECT_EQ(update.header("Content-Type"), "application/json; charset=UTF-8");
    // No launch ran in this test, so there is no stored record to start from: the campaign
    // "spring", known to the service, is missing from the body, and both initial values are filled
    // from the current ones.
    EXPECT_EQ(update.json(),
              (json{{"clickData",
                     {{"channel", "client"},
                      {"conversionpoint", "subscription expired screen"},
                      {"initial_channel", "client"},
                      {"initial_conversionpoint", "subscription expired screen"}}}}));
    // The reply to the PUT is kept as the record in memory, just like the reply to a launch's
    // request.
    ASSERT_TRUE(TrackingDefaults::shared().feedbackData);
    EXPECT_EQ(TrackingDefaults::shared().feedbackData->clickData.conversionpoint,
              "subscription expired screen");

    // The stored initial values stay; an empty one is replaced.
    ClickData stored;
    stored.initial_channel = "web";
    stored.initial_conversionpoint = "";
    stored.campaign = "spring";
    // Called directly, with no request involved. The campaign is checked as well, to show that
    // fields outside the conversion group are carried along unchanged.
    const ClickData sent = InstallAttribution::upgradeClickData(
        FeedbackItem{"r", "c", stored}, ConversionPoint::subscriptionNeededScreen);
    EXPECT_EQ(sent.initial_channel, "web");
    EXPECT_EQ(sent.initial_conversionpoint, "subscription needed screen");
    EXPECT_EQ(sent.campaign, "spring");

    // No click identifier, or no https endpoint: no request, and the page still opens.
    const auto requests = service.requests().size();
    defaults->removeObject("cid");
    opened = false;
    attribution->updateConversion(ConversionPoint::subscriptionNeededScreen,
                                  [&] { opened = true; });
    EXPECT_TRUE(waitUntil([&] { return opened; }, kPatience));
    // A changed copy of the current settings, in which only the scheme of the attribution URL
    // differs, so the host is still one that would answer.
    DeploymentSettings plain = service.deploymentSettings();
    plain.attributionBaseUrl = "http://" + service.apiHost();
    DeploymentSettings::setShared(plain);
    // With the click id back in place, the http scheme is the one remaining reason for not sending
    // the update.
    defaults->set(clickId, "cid");
    opened = false;
    attribution->updateConversion(ConversionPoint::subscriptionNeededScreen,
                                  [&] { opened = true; });
    EXPECT_TRUE(waitUntil([&] { return opened; }, kPatience));
    // One count covers both updates above, as it was taken before the first of them.
    EXPECT_EQ(service.requests().size(), requests);
}

TEST(PkgInstallerData, DecodesTheInstallersFields) {
    struct Case {
        const char *json;
        std::optional<PkgInstallerData> expected;
    };
    const auto data = [](std::optional<QString> click, std::optional<QString> distinct,
                         std::optional<qint64> counter, QString installer) {
        return PkgInstallerData{click, distinct, counter, installer};
    };
    // The counter is taken only from a JSON text that is a whole signed 64-bit number: "+4" gives
    // 4 and "-2" gives -2, while " 3", "3a", "3.0" and twenty nines leave it absent and the rest
    // still decodes. A bare number 3 is dropped in the same way. A number for click_id or
    // installer, by contrast, refuses the whole file. A missing installer becomes "unknown", but
    // an empty one stays empty.
    const Case cases[] = {
        {R"({"click_id": "c1", "distinct_id": "d1", "installation_counter": "3", "installer": "2.1"})",
         data("c1", "d1", 3, "2.1")},
        {R"({"installation_counter": 3})", data({}, {}, {}, "unknown")},
        {R"({"installation_counter": "3a"})", data({}, {}, {}, "unknown")},
        {R"({"installation_counter": " 3"})", data({}, {}, {}, "unknown")},
        {R"({"installation_counter": "3.0"})", data({}, {}, {}, "unknown")},
        {R"({"installation_counter": ""})", data({}, {}, {}, "unknown")},
        {R"({"installation_counter": "+4"})", data({}, {}, 4, "unknown")},
        {R"({"installation_counter": "-2"})", data({}, {}, -2, "unknown")},
        {R"({"installation_counter": "99999999999999999999"})", data({}, {}, {}, "unknown")},
        {R"({"click_id": null, "installer": ""})", data({}, {}, {}, "")},
        {R"({})", data({}, {}, {}, "unknown")},
        {R"({"click_id": 42, "distinct_id": "d1"})", std::nullopt},
        {R"({"installer": 2})", std::nullopt},
        {R"([1])", std::nullopt},
        {R"(not json)", std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(PkgInstallerData::decode(c.json), c.expected) << c.json;
}

TEST_F(AttributionTest, TheLaunchTakesTheInstallersFileOnlyWhenItIsSmallAndRegular) {
    const QString path = folder.filePath("cache/click.data");
    const QString elsewhere = folder.filePath("elsewhere.json");
    const QByteArray good = R"({"click_id": "c1", "distinct_id": "d1", "installer": "2.1"})";
    struct Case {
        const char *what;
        // Run inside the loop, just before the file is consumed, because consuming deletes it and
        // the rows share one path.
        std::function<void()> place;
        // An absent value means that nothing was stored; an empty text means that an empty "cid"
        // was stored, as in the row without installer.
        std::optional<QString> cid;
        std::optional<QString> installerVersion;
    };
    // A failed ASSERT_TRUE leaves only this lambda, which must return nothing for the macro to
    // compile. The file closes at the end of the scope, so its bytes are written out before anyone
    // reads it.
    const auto write = [&](const QString &file, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // The oversized file is the good one followed by maxFileSize spaces, so it is over the limit
    // though still valid JSON. A file with a click id but no distinct id is refused whole, and not
    // even "c1" is kept.
    const Case cases[] = {
        {"present", [&] { write(path, good); }, QString("c1"), QString("2.1")},
        {"absent", [] {}, std::nullopt, std::nullopt},
        {"without installer", [&] { write(path, R"({"click_id": "", "distinct_id": ""})"); },
         QString(""), QString("unknown")},
        {"too large",
         [&] { write(path, good + QByteArray(PkgInstallerDataFile::maxFileSize, ' ')); },
         std::nullopt, std::nullopt},
        {"a link",
         [&] {
             write(elsewhere, good);
             QDir().mkpath(QFileInfo(path).absolutePath());
             ASSERT_TRUE(QFile::link(elsewhere, path));
         },
         std::nullopt, std::nullopt},
        {"a number for the click id",
         [&] { write(path, R"({"click_id": 42, "distinct_id": "d1"})"); }, std::nullopt,
         std::nullopt},
        {"no distinct id", [&] { write(path, R"({"click_id": "c1"})"); }, std::nullopt,
         std::nullopt},
        {"nested past the limit",
         [&] {
             write(path, R"({"click_id": "c1", "distinct_id": "d1", "x": )" + QByteArray(65, '[') +
                             QByteArray(65, ']') + "}");
         },
         std::nullopt, std::nullopt},
        {"a FIFO",
         [&] {
             QDir().mkpath(QFileInfo(path).absolutePath());
             // Nobody writes to this FIFO, so an ordinary blocking open for reading would hang the
             // test; the kind of file has to be found out without one.
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         },
         std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        defaults->removeObject("cid");
        defaults->removeObject("installerVersion");
        startAnalytics();
        // Read after the restart and before the file is placed, so that the id in use at this
        // moment is the one the refused files must leave unchanged.
        const QString before = analytics->client()->distinctId();
        c.place();
        analytics->consumeInstallerData();
        EXPECT_EQ(defaults->stringForKey("cid"), c.cid);
        EXPECT_EQ(defaults->stringForKey("installerVersion"), c.installerVersion);
        // An empty distinct identifier would merge every such install: the client keeps its own.
        EXPECT_EQ(analytics->client()->distinctId(),
                  c.cid && !c.cid->isEmpty() ? QString("d1") : before);
        // QFileInfo::exists follows links and is false for a link whose target is gone, so the
        // link itself is asked about too.
        EXPECT_FALSE(QFileInfo(path).exists() || QFileInfo(path).isSymLink()) << "deleted";
        // Only the link row makes this file. It is removed so that later rows do not find it.
        if (QFile::exists(elsewhere)) {
            EXPECT_EQ(QFileInfo(elsewhere).size(), good.size()) << "a link's target is untouched";
            QFile::remove(elsewhere);
        }
    }
}

}  // namespace
