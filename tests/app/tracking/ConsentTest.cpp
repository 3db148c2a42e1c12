/*
 * Follows the user's answer about tracking through everything the program may send. Before the
 * answer the first-start event is held back by Settings; agreeing releases it, and declining
 * discards it together with the analytics queues on disk. After declining, later launches, other
 * environments and the upgrade screen must stay silent on both the analytics and the attribution
 * host, yet their callbacks still run. The answer is kept in the fixture's defaults, which is how
 * a restarted analytics or a new InstallAttribution learns of it.
 */
#include "TrackingFixture.h"
#include "app/core/settings/Settings.h"
#include "app/tracking/InstallAttribution.h"

#include <QDirIterator>

namespace {

class ConsentTest : public TrackingFixture {
protected:
    void SetUp() override {
        TrackingFixture::SetUp();
        settings = std::make_unique<Settings>(*defaults);
        settings->registerDefaultValues();
        // No test has set this key, so the value comes from the registered defaults. The tests
        // that expect it to turn false rely on its starting out true.
        ASSERT_TRUE(defaults->boolForKey("clientFirstStart"));
    }
    void TearDown() override {
        // Settings was built on the fixture's defaults, so it is released before the fixture takes
        // its own state down.
        settings.reset();
        TrackingFixture::TearDown();
    }

    // What the launch does on a first start: the first-start event waits for the answer.
    void firstStart() {
        // The completion given here clears "clientFirstStart" once the event is tracked. The
        // declining test expects the same value although its event is discarded.
        settings->trackEventOrDelay(
            analytics->clientFirstStartEvent([this] { defaults->set(false, "clientFirstStart"); }));
    }

    void answer(bool agreed) {
        // The step is recorded as finished before the answer is applied, so that whatever the
        // answer releases already sees it as finished.
        defaults->set(true, "trackingConsentStepFinished");
        bool done = false;
        settings->applyTrackingConsent(agreed, [&] { done = true; });
        // There is no wait before this check, so applyTrackingConsent has to call its completion
        // before it returns.
        EXPECT_TRUE(done);
    }

    // Sends every kind of traffic the program makes: events, the minute's flush, a flush.
    void everythingTheProgramSends() {
        analytics->sendObjectClicked(ObjectClickedSource::settings);
        analytics->sendConnectionAttempt(ConnectionType::automatic, ConnectionSource::autostart);
        analytics->send(
            ConnectionTrackingEvent{ConnectionTrackingEvent::Kind::connectionDropped, "", ""});
        // Sixty is the client's flush interval, so this sets off the periodic flush, and deliver
        // then adds an explicit one.
        scheduler.advance(60);
        deliver();
    }

    bool nothingLeftTheMachine() {
        // Give anything underway the time to arrive.
        waitUntil([] { return false; }, 200);
        // Both hosts are covered: events and people updates on the analytics side, feedback posts
        // and click requests on the attribution side.
        return service.analytics().events.isEmpty() &&
               service.analytics().peopleUpdates.isEmpty() &&
               service.attribution().feedbackPosts.isEmpty() &&
               service.attribution().clickRequests.isEmpty();
    }

    // What a launch and the upgrade screen ask of the attribution host; true when both went
    // on.
    bool launchAndUpgrade() {
        // A new object for each call, as in a new launch; what carries over from one call to the
        // next is in defaults and TrackingDefaults.
        InstallAttribution attribution(*defaults, nullptr, &scheduler);
        bool launched = false;
        bool upgraded = false;
        attribution.request(10, [&] { launched = true; });
        if (!waitUntil([&] { return launched; }, kPatience)) return false;
        // Comes after the launch's request has ended, because the update needs the click id which
        // that request may just have stored.
        attribution.updateConversion(ConversionPoint::subscriptionNeededScreen,
                                     [&] { upgraded = true; });
        return waitUntil([&] { return upgraded; }, kPatience);
    }

    // The analytics queues on disk, of every environment, with the lines each holds.
    QMap<QString, int> journals() const {
        QMap<QString, int> found;
        QDirIterator files(folder.filePath("analytics"), {"*.journal"}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            // The key is the full path, so queues with the same file name in two environments stay
            // apart. The count of line ends is the number of waiting entries.
            if (file.open(QIODevice::ReadOnly)) found[file.fileName()] = file.readAll().count('\n');
        }
        return found;
    }

    std::unique_ptr<Settings> settings;
};

TEST_F(ConsentTest, TheFirstStartEventWaitsForTheAnswerAndAcceptingSendsIt) {
    firstStart();
    // Delivering here shows that the event is being held back and is not merely waiting in a queue
    // for the next flush.
    deliver();
    EXPECT_TRUE(nothingLeftTheMachine()) << "nothing of the first start before the answer";

    answer(true);
    deliver();
    ASSERT_EQ(service.analytics().events.size(), 1);
    EXPECT_EQ(service.analytics().events.first().name, "Client first start");
    ASSERT_TRUE(
        waitUntil([&] { return service.attribution().feedbackPosts.size() == 1; }, kPatience));
    EXPECT_FALSE(defaults->boolForKey("clientFirstStart")) << "its completion ran";

    everythingTheProgramSends();
    // The first-start event plus the three from everythingTheProgramSends; each also makes one
    // feedback post.
    EXPECT_EQ(service.analytics().events.size(), 4);
    EXPECT_TRUE(
        waitUntil([&] { return service.attribution().feedbackPosts.size() == 4; }, kPatience));
}

TEST_F(ConsentTest, DecliningSendsNothingThenOrLaterOnEitherHost) {
    firstStart();
    // Recorded before the answer, still waiting in the queue.
    analytics->sendObjectClicked(ObjectClickedSource::myAccount);
    // The feedback post of an event does not wait in the analytics queue. It is let through and
    // cleared here, before the answer, so that whatever is seen later was sent after declining.
    ASSERT_TRUE(
        waitUntil([&] { return service.attribution().feedbackPosts.size() == 1; }, kPatience));
    service.attribution().clear();

    answer(false);
    EXPECT_TRUE(settings->delayedEvents().empty());
    EXPECT_FALSE(defaults->boolForKey("clientFirstStart"))
        << "the first start is over: no first-start event and no login item later";
    everythingTheProgramSends();
    EXPECT_TRUE(nothingLeftTheMachine()) << "not even what waited in the queue";

    // Later launches, in this environment and in another, stay silent.
    startAnalytics();
    everythingTheProgramSends();
    // Another environment has its own queue and token, so the refusal must hold beyond the
    // instance that was running when it was given.
    analytics->start(AppEnvironment::beta);
    everythingTheProgramSends();
    EXPECT_TRUE(nothingLeftTheMachine());
}

TEST_F(ConsentTest, DecliningDeletesWhatWaitsOnDiskInEveryEnvironment) {
    // Events recorded under the beta environment, then after a switch to live, none sent.
    analytics->start(AppEnvironment::beta);
    analytics->sendObjectClicked(ObjectClickedSource::settings);
    startAnalytics();
    analytics->sendObjectClicked(ObjectClickedSource::myAccount);
    const QMap<QString, int> before = journals();
    ASSERT_GE(before.size(), 4) << "events and people of two environments";
    // An empty queue would make the check after declining pass for nothing, so each one must hold
    // at least a line.
    for (const int lines : before) ASSERT_GT(lines, 0);

    answer(false);
    // The map must be empty, not just its counts zero: a file cut down to nothing would still be
    // listed, so the files themselves have to be gone.
    EXPECT_EQ(journals(), (QMap<QString, int>())) << "nothing left to send, anywhere";
}

TEST_F(ConsentTest, AfterDecliningNoLaunchOrUpgradeAsksAboutTheInstall) {
    answer(false);
    service.attribution().clear();

    // The next launches, with and without a click identifier.
    startAnalytics();
    // Without a "cid" an agreeing user's launch would register here, and with "click-7" below it
    // would fetch and then update. Both callbacks must still run, so that the launch and the
    // upgrade page are not held up.
    ASSERT_TRUE(launchAndUpgrade());
    analytics->sendApplicationLaunched();
    everythingTheProgramSends();
    defaults->set("click-7", "cid");
    ASSERT_TRUE(launchAndUpgrade());
    EXPECT_TRUE(nothingLeftTheMachine());
    EXPECT_FALSE(TrackingDefaults::shared().feedbackData);
}

TEST_F(ConsentTest, AfterAgreeingLaunchesAndUpgradesAskAsEver) {
    answer(true);
    ASSERT_TRUE(launchAndUpgrade());
    // A reference to the live list, so the requests of the second round below appear in it as
    // well.
    const auto &asked = service.attribution().clickRequests;
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].line(), "POST /v2/feedback");
    EXPECT_EQ(asked[1].line(), "PUT /v2/feedback/click-1?resolve=1");
    // The first round stored "click-1", so this launch sends a GET where the first sent a POST,
    // and the PUT of the upgrade follows as the fourth request.
    ASSERT_TRUE(launchAndUpgrade());
    EXPECT_EQ(asked.size(), 4);
    EXPECT_EQ(asked[2].line(), "GET /v2/feedback/click-1?resolve=1");
}

}  // namespace
