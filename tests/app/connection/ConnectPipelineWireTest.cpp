// What a connect request puts on the wire: from the delegate's connect through the pipeline and
// the real API client to the fake service over HTTPS. First the plan's features the user
// switched on, then, once the service has them, the candidate list for the location.
#include <gtest/gtest.h>

#include "support/DelegateBench.h"

#include <set>

namespace {

using json = nlohmann::json;

const QString kFeaturesPath = QStringLiteral("/mv/users/me/access_tokens/") + StoredSession::token;
const QString kServersPath = QStringLiteral("/mv/servers");

class ConnectPipelineWire : public ::testing::Test, protected DelegateBench {
protected:
    void SetUp() override {
        ASSERT_TRUE(setUpBench());
        // Listed out of order, as nothing promises the service's order.
        service.v1().account().planFeatureIds = {8, 2, 4, 1};
        // An empty list: each request ends at "no servers found" once the list was asked for,
        // and nothing is probed or connected.
        service.v1().servers = json::array();
        StoredSession::storeInKeychain();
        startApp(quietServices());
        ASSERT_TRUE(waitFor([&] { return signedIn(); }));
        settle();
    }
    void TearDown() override { tearDownBench(); }

    // The features call and the list call of one request, in the order they were sent.
    struct Sent {
        std::optional<FakeRequest> features;
        std::optional<FakeRequest> servers;
        bool featuresFirst = false;
    };

    Sent connectTo(const UILocation &location) {
        service.clearRequests();
        app->performConnect(location, ConnectionInitiator::user);
        EXPECT_TRUE(waitFor([&] { return app->lastConnectionErrorMessage().has_value(); }));
        drainReplies();
        Sent sent;
        int featuresAt = -1, serversAt = -1;
        const QList<FakeRequest> &requests = service.requests();
        for (int index = 0; index < requests.size(); ++index) {
            const FakeRequest &request = requests[index];
            if (request.method == "PUT" && request.path == kFeaturesPath) {
                EXPECT_FALSE(sent.features) << "a second features call";
                sent.features = request;
                featuresAt = index;
            } else if (request.method == "GET" && request.path == kServersPath) {
                EXPECT_FALSE(sent.servers) << "a second list call";
                sent.servers = request;
                serversAt = index;
            }
        }
        sent.featuresFirst = featuresAt >= 0 && featuresAt < serversAt;
        return sent;
    }
};

}  // namespace

TEST_F(ConnectPipelineWire, TheListCallNamesTheCountryTheProfileAndOnlyForStreamingTheService) {
    const auto &filters = service.v1().filters;
    struct Case {
        const char *what;
        UILocation location;
        int filter;
        std::optional<QString> country;
        std::optional<QString> service;
    };
    // Every location carries a country code and a service identifier; what is sent of them
    // depends on its kind and category alone.
    const auto location = [](LocationType kind, LocationCategory category, const char *country) {
        return UILocation{.kind = kind,
                          .serviceId = 7,
                          .countryCode = QString::fromLatin1(country),
                          .category = category};
    };
    const Case cases[] = {
        {"the best location", location(LocationType::smart, LocationCategory::general, "DE"),
         filters.smartServersCandidates, std::nullopt, std::nullopt},
        {"the best location stored as smart",
         location(LocationType::smart, LocationCategory::smart, "DE"),
         filters.smartServersCandidates, std::nullopt, std::nullopt},
        {"a country", location(LocationType::country, LocationCategory::general, "DE"),
         filters.generalServersCandidatesPerCountry, QStringLiteral("DE"), std::nullopt},
        {"a downloading country",
         location(LocationType::country, LocationCategory::downloading, "SE"),
         filters.downloadingServersCandidatesPerCountry, QStringLiteral("SE"), std::nullopt},
        {"a streaming country", location(LocationType::country, LocationCategory::streaming, "US"),
         filters.streamingServersCandidatesPerCountry, QStringLiteral("US"), QStringLiteral("7")},
        {"a private-IP location",
         location(LocationType::country, LocationCategory::privateIp, "AB"),
         filters.generalServersCandidatesPerCountry, QStringLiteral("AB"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Sent sent = connectTo(c.location);
        ASSERT_TRUE(sent.servers);
        EXPECT_TRUE(sent.featuresFirst) << "the list is asked for only once the features are set";
        EXPECT_EQ(sent.servers->queryValue("filter"), QString::number(c.filter));
        EXPECT_EQ(sent.servers->queryValue("filter_country"), c.country);
        EXPECT_EQ(sent.servers->queryValue("filter_content_id"), c.service);
        EXPECT_EQ(sent.servers->queryValue("filter_protocol"), QStringLiteral("ipsec"));
        EXPECT_EQ(*app->lastConnectionErrorMessage(), "VPN connection failed: no servers found.");
    }
}

TEST_F(ConnectPipelineWire, TheFeaturesSentAreThePlansSwitchedOnOnesInAscendingOrder) {
    struct Case {
        const char *what;
        std::set<qint64> switchedOn;
        json sent;
    };
    const Case cases[] = {
        {"none switched on", {}, json::array()},
        {"one the plan lacks is left out", {8, 1, 3}, {1, 8}},
        {"all of the plan's", {1, 2, 4, 8}, {1, 2, 4, 8}},
    };
    const UILocation best{.kind = LocationType::smart, .category = LocationCategory::general};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        settings->setActiveFeatures(c.switchedOn);
        const Sent sent = connectTo(best);
        ASSERT_TRUE(sent.features);
        EXPECT_EQ(sent.features->json()["features_ids"], c.sent) << sent.features->json().dump();
        EXPECT_TRUE(sent.servers) << "the list follows the features";
    }
}
