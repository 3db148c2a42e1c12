/*
 * Pins down what each tracking event sends and what it leaves behind. A table gives, for each
 * event, the exact event properties, the people properties, the attribution body and the counters
 * afterwards, all starting from the state that arrange sets up. Building an event already records
 * times, errors and counts in TrackingDefaults and defaults, and sending it then passes the result
 * to the analytics queue and the attribution host. So the order is arrange, build, send, deliver,
 * compare. Further tests look at the effects of building, the first-start completion, update
 * detection, missing data and the instances of the environments.
 */
#include "TrackingFixture.h"
#include "app/tracking/TrackingEvents.h"

#include <functional>

namespace {

using json = nlohmann::json;

// Joins flat groups of properties into one object. On a shared key the later part wins, and an
// empty list gives {} and not null.
json merged(std::initializer_list<json> parts) {
    json result = json::object();
    for (const json &part : parts) result.update(part);
    return result;
}

// The environment group, under display names and under snake_case names.
const json environmentE = {{"API Version", "3.2"},
                           {"$app_build_number", "512"},
                           {"App Name", "Quorlin"},
                           {"$app_version_string", "7.1.0"},
                           {"mp_country_code", "Germany"},
                           {"$city", "Berlin"},
                           {"$os", "Linux"},
                           {"OS Country", "DE"},
                           {"$os_version", "Debian GNU/Linux 12 (bookworm)"}};
// The same nine values as environmentE under other keys. This group goes into the attribution
// body, environmentE into the event properties.
const json environmentD = {{"api_version", "3.2"},
                           {"build_number", "512"},
                           {"app_name", "Quorlin"},
                           {"app_version", "7.1.0"},
                           {"country", "Germany"},
                           {"city", "Berlin"},
                           {"os", "Linux"},
                           {"os_country", "DE"},
                           {"os_version", "Debian GNU/Linux 12 (bookworm)"}};
// The fixture's current time as text, without a zone. It appears among the people properties and
// not in the event itself.
const json lastSeen = {{"Last Seen", "2019-03-04T05:06:07"}};

// The conversion group of the stored click record.
const json conversionE = {{"Initial channel", "web"},
                          {"Initial conversion point", "pricing"},
                          {"Channel", "client"},
                          {"Conversion point", "main screen"}};
// The people properties split the conversion group in two: the current values are set each time
// and may change, while the initial ones in conversionO are set once, so later events cannot
// overwrite them.
const json conversionS = {{"Channel", "client"}, {"Conversion point", "main screen"}};
const json conversionO = {{"Initial channel", "web"}, {"Initial conversion point", "pricing"}};
const json conversionD = {{"initial_channel", "web"},
                          {"initial_conversionpoint", "pricing"},
                          {"channel", "client"},
                          {"conversionpoint", "main screen"}};

// Plan, product and months are JSON numbers here, not texts, and the comparison tells 7 from "7".
const json subscriptionE = {
    {"Plan ID", 7}, {"Plan Type", "paid"}, {"Product ID", 42}, {"Months sold", 12}};
const json subscriptionD = {
    {"plan_id", 7}, {"plan_type", "paid"}, {"product_id", 42}, {"months_sold", 12}};

// The three running totals kept in defaults. Used both for the starting state and for what a row
// expects after its event.
struct Counters {
    qint64 attempts;
    qint64 succesfull;
    qint64 unsuccesfull;
};

// The source, type and totals that a connection event is expected to report, with source and type
// already in their sent spelling.
struct Connection {
    const char *source;
    const char *type;
    Counters counters;
};

// The people side gets the totals and the enabled features but not the source and type, which
// connectionE adds for the event. The feature text comes from the ad blocker that arrange switches
// on.
json connectionS(const Counters &c) {
    return {{"Connection attempts", c.attempts},
            {"Succesfull connections", c.succesfull},
            {"Unsuccesfull connections", c.unsuccesfull},
            {"Features enabled", "Ad-Blocker"}};
}
json connectionE(const Connection &c) {
    return merged(
        {connectionS(c.counters), {{"Connection source", c.source}, {"Connection type", c.type}}});
}
// The attribution body has the source and type as well, but leaves out the enabled features.
json connectionD(const Connection &c) {
    return {{"connection_attempts", c.counters.attempts},
            {"succesfull_connections", c.counters.succesfull},
            {"unsuccesfull_connections", c.counters.unsuccesfull},
            {"connection_source", c.source},
            {"connection_type", c.type}};
}

const json ikev2E = {{"VPN protocol used", "IKEv2"}, {"VPN protocol selected", "IKEv2"}};
const json ikev2D = {{"vpn_protocol_used", "IKEv2"}, {"vpn_protocol_selected", "IKEv2"}};

// Before each event: two attempts and one success counted, the last attempt started 12.4 s
// and up 10 s before now, the connection dropped 3.5 s ago, made from the main screen.
const Counters before = {2, 1, 0};
// Repeats in sent form what arrange puts in the state, mainConnectButton and specificCountry, for
// events that are built without a source and type of their own.
const Connection usual = {"main-connect-button", "specific-country", before};

// One row of the table: how to build an event, and what must be found on each side after it was
// sent.
struct Case {
    const char *eventName;
    // A function and not a finished event, because building already changes counters and times and
    // so must wait until arrange has run for the row.
    std::function<std::shared_ptr<TrackingEvent>()> build;
    json event;         // besides token, distinct id, time and insert id
    json set;           // people properties set
    json setOnce;       // people properties set once
    json feedback;      // the attribution body
    Counters counters;  // afterwards
};

// The expected values are put together from shared groups, so that a row states only what is
// special about its event. The consent event is the exception: it carries no conversion group on
// any side, and its set-once part is empty.
std::vector<Case> catalogue() {
    const json launchE = merged({environmentE, conversionE, subscriptionE});
    const json launchS = merged({lastSeen, conversionS, subscriptionE});
    const json launchD = merged({environmentD, conversionD, subscriptionD});
    // The totals in the connection serve twice, as properties sent and as counters left in
    // defaults. An event must therefore count itself before it reports: an attempt starts from {2,
    // 1, 0} and sends {3, 1, 0}.
    const auto connectionCase = [&](const char *name, auto build, const Connection &c,
                                    const json &customE, const json &customD) {
        return Case{name,
                    build,
                    merged({launchE, connectionE(c), customE}),
                    merged({launchS, connectionS(c.counters)}),
                    conversionO,
                    merged({launchD, connectionD(c), customD}),
                    c.counters};
    };
    const json clickE = merged({environmentE, subscriptionE, conversionE});
    // What was clicked or switched shows in the event alone. The people properties and the
    // attribution body are the same as for a launch, and the counters stay as they were.
    const auto clickCase = [&](const char *name, auto build, const json &customE) {
        return Case{name, build, merged({clickE, customE}), launchS, conversionO, launchD, before};
    };
    // Durations are rounded to the nearest second: the drop 3.5 s ago gives 4, the attempt begun
    // 12.4 s ago gives 12, and the connection up for 10 s gives 10. The dropped-connection row
    // expects no VPN protocol on either side, unlike the rows built with ikev2E.
    return {
        {"Client first start", [] { return std::make_shared<ClientFirstStartEvent>(nullptr); },
         launchE, launchS, conversionO, launchD, before},
        {"Application launched", [] { return std::make_shared<ApplicationLaunchedEvent>(); },
         launchE, launchS, conversionO, launchD, before},
        {"App updated", [] { return std::make_shared<AppUpdatedEvent>(); }, launchE, launchS,
         conversionO, launchD, before},
        {"Signup", [] { return std::make_shared<SignupEvent>(); },
         merged({launchE,
                 {{"Signup failed attempts", 0},
                  {"Cookie policy accepted", true},
                  {"Cookie policy timestamp", "2019-03-04T05:06:07"}}}),
         merged({launchS, {{"Signup failed attempts", 0}, {"Cookie policy accepted", true}}}),
         conversionO, launchD, before},
        connectionCase(
            "Server full",
            [] {
                // The source and type passed here replace the ones arranged, but unlike a
                // connection attempt a full server leaves the totals unchanged.
                return std::make_shared<ServerFullEvent>(ConnectionType::specificServer,
                                                         ConnectionSource::allServers);
            },
            {"all-servers", "specific-server", before}, ikev2E, ikev2D),
        connectionCase(
            "Connection attempt",
            [] {
                return std::make_shared<ConnectionAttemptEvent>(ConnectionType::automatic,
                                                                ConnectionSource::autostart);
            },
            {"autostart", "automatic", {3, 1, 0}}, ikev2E, ikev2D),
        connectionCase(
            "Connection automatically reestablished",
            [] { return std::make_shared<ConnectionAutomaticallyReestablishedEvent>(); }, usual,
            merged({ikev2E, {{"Seconds to connection automatically reestablished", 4}}}), ikev2D),
        connectionCase(
            "Connection established", [] { return std::make_shared<ConnectionEstablishedEvent>(); },
            {usual.source, usual.type, {2, 2, 0}},
            merged({ikev2E, {{"Seconds to establish connection", 12}}}), ikev2D),
        connectionCase(
            "Connection terminated", [] { return std::make_shared<ConnectionTerminatedEvent>(); },
            usual, merged({ikev2E, {{"Seconds to connection terminated", 10}}}), ikev2D),
        connectionCase(
            "Connection dropped",
            [] { return std::make_shared<ConnectionDroppedEvent>(QString(""), QString("")); },
            {usual.source, usual.type, {2, 1, 1}},
            {{"Seconds to connection dropped", 10}, {"Reason", ""}}, json::object()),
        {"Connection failed",
         [] {
             // The failure adds one to the unsuccesfull total, from {2, 1, 0} to {2, 1, 1}. The
             // error and reason texts go to the event only; the attribution body has no place for
             // them.
             return std::make_shared<ConnectionFailedEvent>(
                 QString("unexpectedVpnManagerError"),
                 QString("An error occured while trying to establish the vpn connection."),
                 std::nullopt);
         },
         merged({launchE,
                 connectionE({usual.source, usual.type, {2, 1, 1}}),
                 {{"Seconds to fail connection", 12},
                  {"Error", "unexpectedVpnManagerError"},
                  {"Advanced Error Data", 5},
                  {"Reason", "An error occured while trying to establish the vpn connection."}}}),
         merged({launchS, connectionS({2, 1, 1}), {{"Advanced Error Data", 5}}}),
         conversionO,
         merged({launchD, connectionD({usual.source, usual.type, {2, 1, 1}})}),
         {2, 1, 1}},
        clickCase(
            "Object clicked",
            [] { return std::make_shared<ObjectClickedEvent>(ObjectClickedSource::settings); },
            {{"Object", "Settings"}}),
        clickCase(
            "Feature activated",
            [] { return std::make_shared<FeatureActivatedEvent>(TrackingFeature::autoAppLaunch); },
            {{"Feature", "Launch app"}}),
        clickCase("Feature deactivated",
                  [] {
                      return std::make_shared<FeatureDeactivatedEvent>(
                          TrackingFeature::autoConnectOnStartup);
                  },
                  {{"Feature", "Connect on startup"}}),
        {"Initial tracking consent",
         [] { return std::make_shared<InitialTrackingConsentEvent>(false); },
         merged({environmentE, subscriptionE, {{"Tracking consent given", "no"}}}),
         merged({lastSeen, subscriptionE}), json::object(), merged({environmentD, subscriptionD}),
         before},
    };
}

class EventCatalogueTest : public TrackingFixture {
protected:
    // The state every event of the table starts from.
    void arrange() {
        // Called anew for each row, since the event before it changed times, totals and texts. The
        // reset clears whatever is not set again below.
        TrackingDefaults::reset();
        TrackingDefaults &state = TrackingDefaults::shared();
        ClickData click;
        click.initial_channel = "web";
        click.initial_conversionpoint = "pricing";
        click.channel = "client";
        click.conversionpoint = "main screen";
        // Part of the stored record but of no expected result, so a campaign slipping into the
        // sent conversion group would be noticed.
        click.campaign = "spring";
        state.feedbackData = FeedbackItem{"record-1", "click-1", click};
        // With the two times below, this fixes the durations expected in the table; changing one
        // means working out those seconds again.
        state.connectionAttemptStartedTime = now.addMSecs(-12'400);
        state.connectionEstablishedTime = now.addMSecs(-10'000);
        state.connectionDroppedTime = now.addMSecs(-3'500);
        state.connectionSource = ConnectionSource::mainConnectButton;
        state.connectionType = ConnectionType::specificCountry;
        state.cookiePolicyAccepted = true;
        state.cookiePolicyAcceptedTime = now;
        defaults->set(qint64(before.attempts), rawValue(UserDefaultKeys::connectionAttemptsTotal));
        defaults->set(qint64(before.succesfull),
                      rawValue(UserDefaultKeys::totalSuccesfullConnections));
        defaults->set(qint64(before.unsuccesfull),
                      rawValue(UserDefaultKeys::totalUnsuccesfullConnections));
        // The failed-connection row, built without advanced data, expects this same number as its
        // "Advanced Error Data".
        defaults->set(qint64(5), rawValue(UserDefaultKeys::appLaunches));
        TrackingDefaults::setEnabledFeatures(*defaults, {ConnectionFeatures::adBlocker});
        // Cleared last, so that what the service holds afterwards comes from the event under test
        // and not from earlier rows or from setting up.
        service.analytics().clear();
        service.attribution().clear();
    }
};

TEST_F(EventCatalogueTest, EachEventReachesTheProxyAndTheAttributionHostExactly) {
    const QString distinctId = analytics->client()->distinctId();
    for (const Case &c : catalogue()) {
        SCOPED_TRACE(c.eventName);
        arrange();
        // Built after arrange and before send as a step of its own, because the constructor
        // records times and counts that the sent properties depend on.
        auto event = c.build();
        event->send();
        deliver();

        ASSERT_EQ(service.analytics().events.size(), 1);
        const auto &sent = service.analytics().events.first();
        EXPECT_EQ(sent.name, c.eventName);
        // A copy, because the four general properties are taken out below. Token, distinct id and
        // time are checked first, while the insert id is removed without a check.
        json properties = sent.properties;
        EXPECT_EQ(properties["token"], "c4e6a8b0d2f4e6a8c0b2d4f6a8e0c2b4") << "the live token";
        EXPECT_EQ(properties["distinct_id"], distinctId.toStdString());
        EXPECT_EQ(properties["time"], fixedNow().toMSecsSinceEpoch());
        for (const char *key : {"token", "distinct_id", "time", "$insert_id"}) {
            properties.erase(key);
        }
        EXPECT_EQ(properties, c.event);

        json set = json::object();
        json setOnce = json::object();
        // The people properties may be spread over several updates, so they are gathered before
        // comparing; for a repeated key the later update counts.
        for (const auto &update : service.analytics().peopleUpdates) {
            if (update.contains("$set")) set.update(update["$set"]);
            if (update.contains("$set_once")) setOnce.update(update["$set_once"]);
        }
        EXPECT_EQ(set, c.set);
        EXPECT_EQ(setOnce, c.setOnce);

        // The feedback post goes to the attribution host apart from the analytics queue, so
        // deliver does not cover it and it needs a wait of its own.
        ASSERT_TRUE(
            waitUntil([&] { return service.attribution().feedbackPosts.size() == 1; }, kPatience));
        EXPECT_EQ(service.attribution().feedbackPosts.first(), c.feedback);

        EXPECT_EQ(defaults->integerForKey(rawValue(UserDefaultKeys::connectionAttemptsTotal)),
                  c.counters.attempts);
        EXPECT_EQ(defaults->integerForKey(rawValue(UserDefaultKeys::totalSuccesfullConnections)),
                  c.counters.succesfull);
        EXPECT_EQ(defaults->integerForKey(rawValue(UserDefaultKeys::totalUnsuccesfullConnections)),
                  c.counters.unsuccesfull);
    }
}

// None of these events is sent: whatever changes in the state or in defaults is the work of the
// constructors.
TEST_F(EventCatalogueTest, EventsRecordTheirMomentsAndErrorsWhenBuilt) {
    arrange();
    ServerFullEvent full(ConnectionType::specificService, ConnectionSource::forStreaming);
    // A reference to the shared state, so the effects of the events built further down can be read
    // through it.
    const TrackingDefaults &state = TrackingDefaults::shared();
    EXPECT_EQ(state.connectionAttemptStartedTime, now);
    EXPECT_FALSE(state.connectionDroppedTime) << "a new attempt forgets the last drop";
    EXPECT_EQ(state.connectionSource, ConnectionSource::forStreaming);

    // Moves the clock, so that the moment of the drop differs from that of the attempt and each
    // can be told from the other.
    now = now.addSecs(30);
    ConnectionDroppedEvent dropped(QString("e1"), QString("d1"));
    // Building a failure replaces the error left by the drop just before it, so "e2" is what
    // remains.
    ConnectionFailedEvent failed(QString("e2"), QString("d2"), QString("data"));
    EXPECT_EQ(state.connectionDroppedTime, now);
    EXPECT_EQ(state.connectionError, "e2") << "the later failure overwrites the texts";
    EXPECT_EQ(state.connectionAdvancedErrorData, "data");
    // The drop and the failure each count one when built, which takes the total from the arranged
    // 0 to 2.
    EXPECT_EQ(defaults->integerForKey(rawValue(UserDefaultKeys::totalUnsuccesfullConnections)), 2);

    // The first start leaves the stored version alone. It is the update event that writes the
    // current build when it is built, "512" here and "unknown" once the build number is missing.
    ClientFirstStartEvent first(nullptr);
    EXPECT_FALSE(defaults->objectForKey(rawValue(UserDefaultKeys::appVersion)).isValid());
    AppUpdatedEvent updated;
    EXPECT_EQ(defaults->stringForKey(rawValue(UserDefaultKeys::appVersion)), "512");
    TrackingSources::shared().buildNumber.reset();
    AppUpdatedEvent unversioned;
    EXPECT_EQ(defaults->stringForKey(rawValue(UserDefaultKeys::appVersion)), "unknown");
}

TEST_F(EventCatalogueTest, TheFirstStartCompletionRunsOnceAfterDelivery) {
    arrange();
    int runs = 0;
    auto event = std::make_shared<ClientFirstStartEvent>([&] {
        // Checked inside the completion: the event must already be in the queue when it runs. No
        // delivery takes place in this test, so queueing is enough for the completion to follow.
        EXPECT_EQ(analytics->client()->queuedEventCount(), 1u) << "tracked before it completes";
        ++runs;
    });
    event->send();
    // Sending the same object again must not call the completion a second time.
    event->send();
    EXPECT_EQ(runs, 1);
}

TEST_F(EventCatalogueTest, WhetherTheProgramWasUpdated) {
    // The current and the stored build are optional because either can be missing; updated is the
    // expected answer.
    struct Row {
        bool firstStart;
        std::optional<QString> build;
        std::optional<QString> stored;
        bool updated;
    };
    // On a first start the answer is no, even with differing builds. Otherwise only two known and
    // equal builds mean no update, and a build missing on either side counts as one.
    const Row rows[] = {
        {true, QString("512"), QString("400"), false},
        {false, std::nullopt, QString("512"), true},
        {false, QString("512"), QString("512"), false},
        {false, QString("512"), QString("400"), true},
        {false, QString("512"), std::nullopt, true},
    };
    for (const Row &row : rows) {
        defaults->set(row.firstStart, "clientFirstStart");
        TrackingSources::shared().buildNumber = row.build;
        if (row.stored) {
            defaults->set(*row.stored, rawValue(UserDefaultKeys::appVersion));
        } else {
            // Removed and not just emptied, so that the row tests a version that was never stored
            // and does not see the one from the row before.
            defaults->removeObject(rawValue(UserDefaultKeys::appVersion));
        }
        EXPECT_EQ(AppUpdatedEvent::appWasUpdated(), row.updated)
            << row.firstStart << " " << row.build.value_or("-").toStdString();
    }
}

// Shows which values fall back, which vanish and which stay once the status, the user and the
// click record are gone.
TEST_F(EventCatalogueTest, GroupsFallBackWithoutStatusUserOrAttribution) {
    arrange();
    // Sent while everything is still known. The later checks that the plan and the channel persist
    // depend on this event having gone through first.
    ObjectClickedEvent(ObjectClickedSource::search).send();
    TrackingDefaults::shared().feedbackData.reset();
    withStatus = false;
    signedIn = false;
    TrackingSources::shared().shortVersion.reset();
    // The first event and its people updates are delivered and then cleared, so that what is
    // examined below comes from the second event alone.
    deliver();
    service.analytics().clear();
    ObjectClickedEvent(ObjectClickedSource::search).send();
    deliver();
    ASSERT_EQ(service.analytics().events.size(), 1);
    const json &properties = service.analytics().events.first().properties;
    EXPECT_EQ(properties["API Version"], "UNKNOWN");
    EXPECT_EQ(properties["mp_country_code"], "UNKNOWN");
    EXPECT_EQ(properties["$city"], "UNKNOWN");
    // A missing version leaves its property out altogether, unlike the API version, country and
    // city, which are sent as "UNKNOWN".
    EXPECT_FALSE(properties.contains("$app_version_string"));
    EXPECT_EQ(properties["Plan ID"], 7) << "the event side keeps the last user's plan";
    EXPECT_EQ(properties["Channel"], "client") << "the conversion group never forgets";
    json set = json::object();
    // Gathers the "$set" parts of all updates, since the absence of the plan must hold for the
    // profile as a whole and not just for one update.
    for (const auto &update : service.analytics().peopleUpdates) {
        if (update.contains("$set")) set.update(update["$set"]);
    }
    EXPECT_FALSE(set.contains("Plan ID")) << "signed out: the profile loses the plan";
    EXPECT_EQ(set["Channel"], "client");
}

}  // namespace

namespace {

// Starts the same analytics object in one environment after another and checks the client that
// each start leaves in place.
TEST_F(EventCatalogueTest, EachEnvironmentSendsUnderItsOwnTokenAndInstance) {
    // A copy of the shared settings, from which the expected tokens are taken instead of being
    // written out here.
    const DeploymentSettings settings = DeploymentSettings::shared();
    struct Case {
        AppEnvironment environment;
        QString token;
        QString instance;
    };
    // Development and staging share one token but not their instance name, so the folders on disk
    // stay apart even where the token is the same.
    const Case cases[] = {
        {AppEnvironment::dev, settings.analyticsTokenDevStaging, "DEV"},
        {AppEnvironment::beta, settings.analyticsTokenBeta, "BETA"},
        {AppEnvironment::live, settings.analyticsTokenLive, "LIVE"},
        {AppEnvironment::staging, settings.analyticsTokenDevStaging, "STAGING"},
    };
    for (const Case &c : cases) {
        analytics->start(c.environment);
        // Asked for after each start, since the client now in use is the one that belongs to the
        // environment just started.
        const auto &configuration = analytics->client()->configuration();
        EXPECT_EQ(configuration.token, c.token);
        EXPECT_EQ(configuration.instanceName, c.instance);
        EXPECT_EQ(configuration.flushInterval, 60);
        EXPECT_TRUE(analytics->client()->instanceFolder().endsWith("/" + c.instance));
        // Each start must also make its client the shared one, so that code going through
        // AnalyticsClient::shared() follows the change of environment.
        EXPECT_EQ(AnalyticsClient::shared(), analytics->client()) << "the main instance";
    }
}

}  // namespace
