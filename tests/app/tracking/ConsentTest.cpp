#include "TrackingFixture.h"
#include "app/core/settings/Settings.h"

namespace {

class ConsentTest : public TrackingFixture {
protected:
    void SetUp() override {
        TrackingFixture::SetUp();
        settings = std::make_unique<Settings>(*defaults);
        settings->registerDefaultValues();
        ASSERT_TRUE(defaults->boolForKey("clientFirstStart"));
    }
    void TearDown() override {
        settings.reset();
        TrackingFixture::TearDown();
    }

    // What the launch does on a first start: the first-start event waits for the answer.
    void firstStart() {
        settings->trackEventOrDelay(
            analytics->clientFirstStartEvent([this] { defaults->set(false, "clientFirstStart"); }));
    }

    void answer(bool agreed) {
        defaults->set(true, "trackingConsentStepFinished");
        bool done = false;
        settings->applyTrackingConsent(agreed, [&] { done = true; });
        EXPECT_TRUE(done);
    }

    // Sends every kind of traffic the program makes: events, the minute's flush, a flush.
    void everythingTheProgramSends() {
        analytics->sendObjectClicked(ObjectClickedSource::settings);
        analytics->sendConnectionAttempt(ConnectionType::automatic, ConnectionSource::autostart);
        analytics->send(
            ConnectionTrackingEvent{ConnectionTrackingEvent::Kind::connectionDropped, "", ""});
        scheduler.advance(60);
        deliver();
    }

    bool nothingLeftTheMachine() {
        // Give anything underway the time to arrive.
        waitUntil([] { return false; }, 200);
        return service.analytics().events.isEmpty() &&
               service.analytics().peopleUpdates.isEmpty() &&
               service.attribution().feedbackPosts.isEmpty();
    }

    std::unique_ptr<Settings> settings;
};

TEST_F(ConsentTest, TheFirstStartEventWaitsForTheAnswerAndAcceptingSendsIt) {
    firstStart();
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
    EXPECT_EQ(service.analytics().events.size(), 4);
    EXPECT_TRUE(
        waitUntil([&] { return service.attribution().feedbackPosts.size() == 4; }, kPatience));
}

TEST_F(ConsentTest, DecliningSendsNothingThenOrLaterOnEitherHost) {
    firstStart();
    // Recorded before the answer, still waiting in the queue.
    analytics->sendObjectClicked(ObjectClickedSource::myAccount);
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
    analytics->start(AppEnvironment::beta);
    everythingTheProgramSends();
    EXPECT_TRUE(nothingLeftTheMachine());
}

}  // namespace
