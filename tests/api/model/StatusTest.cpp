/*
 * Checks the decoding of a status answer and of the two parts with rules of their own: the
 * endpoint list for connection checks and the client version. Most status tests load a fixture
 * document, alter one value at a JSON pointer and decode the result, so each table row shows the
 * effect of that change alone. The endpoint and version tests also build or decode these types
 * directly.
 */
#include "ModelTestSupport.h"
#include "api/model/ClientVersion.h"
#include "api/model/ConsumerConfiguration.h"
#include "api/model/Status.h"
#include "platform/bundle/Bundle.h"

#include <cmath>

using nlohmann::json;

namespace {

// Parsed afresh on each call, so a change made for one case cannot leak into the next. Text that
// is not valid JSON makes the parser throw, which ends the test.
json statusDocument() {
    return json::parse(fixture("status.json").toStdString());
}

// Hands over the parsed document directly, so altered documents need not be written out as text
// first.
DecodeResult<Status> decodeStatus(const json &document) {
    return JsonDecoder().decode<Status>(document);
}

// Keeps the order of the list, which matters because the tests expect the default endpoint at the
// end.
std::vector<QString> urls(const ConsumerConfiguration &configuration) {
    std::vector<QString> out;
    for (const auto &endpoint : configuration.settings()->captiveEndpoints()) {
        out.push_back(endpoint->url);
    }
    return out;
}

}  // namespace

TEST(Status, DecodesAFullAnswer) {
    const auto result = decodeStatus(statusDocument());
    // The message is evaluated only when the assertion fails, so the error is not dereferenced
    // after a success.
    ASSERT_TRUE(result) << result.error->description().toStdString();
    const Status &status = *result.value;
    EXPECT_EQ(status.id, 0);
    EXPECT_FALSE(status.cached);
    EXPECT_EQ(status.ip, "203.0.113.7");
    // Version equality leaves out the build number, so this line checks 7.2.1 and nothing about
    // the fourth part.
    EXPECT_EQ(status.minVersion.mac, (ClientVersion{7, 2, 1, 0}));
    EXPECT_EQ(status.statusUpdateInterval, 300);
    EXPECT_EQ(status.apiVersion, QStringLiteral("4.12"));
    ASSERT_TRUE(status.location);
    EXPECT_EQ(status.location->countryCode, "DE");
    const QString fallback = ConnectionCheckEndpoint::defaultEndpoint()->url;
    // The two endpoints of the fixture keep their order and the default follows them.
    EXPECT_EQ(
        urls(*status.consumerConfiguration),
        (std::vector<QString>{"http://probe-a.example/ok", "http://probe-b.example/ok", fallback}));
    EXPECT_EQ(status.consumerConfiguration->settings()->captiveEndpoints().back(),
              ConnectionCheckEndpoint::defaultEndpoint());
}

TEST(Status, UpdateIntervalFallsBackTo1200Seconds) {
    struct Case {
        std::optional<json> value;
        double expected;
    };
    // Numbers and numeric text are both read, and a fraction is kept: "300.5" gives 300.5. Text
    // with a unit, null, a missing key and true give 1200. So do "nan" and "inf", which some
    // number parsers accept but which would make no usable interval.
    const Case cases[] = {
        {json(300), 300},      {json(300.0), 300},    {json("300"), 300},   {json("300.5"), 300.5},
        {json("5 min"), 1200}, {json(nullptr), 1200}, {std::nullopt, 1200}, {json(true), 1200},
        {json("nan"), 1200},   {json("inf"), 1200},
    };
    for (const auto &c : cases) {
        const auto result =
            decodeStatus(changed(statusDocument(), "/status_update_interval", c.value));
        ASSERT_TRUE(result);
        EXPECT_EQ(result.value->statusUpdateInterval, c.expected)
            << (c.value ? c.value->dump() : "-");
    }
}

TEST(Status, RequiredAndOptionalMembers) {
    struct Case {
        const char *pointer;
        std::optional<json> value;
        bool decodes;
    };
    // Address and minimum version are required and must be text. The location may be missing or
    // null, but once present it has to be complete, or the whole status fails. A numeric phpapi or
    // a configuration of the wrong type does no such harm.
    const Case cases[] = {
        {"/realip", std::nullopt, false},
        {"/realip", json(1), false},
        {"/required_client_versions", std::nullopt, false},
        {"/required_client_versions/mac_7", std::nullopt, false},
        {"/required_client_versions/mac_7", json(7.2), false},
        {"/location", json::parse(R"({"ip": "1.2.3.4"})"), false},
        {"/location", json("DE"), false},
        {"/location", std::nullopt, true},
        {"/location", json(nullptr), true},
        {"/phpapi", std::nullopt, true},
        {"/phpapi", json(4), true},
        {"/consumer_configuration", json("x"), true},
    };
    for (const auto &c : cases) {
        const auto result = decodeStatus(changed(statusDocument(), c.pointer, c.value));
        ASSERT_EQ(bool(result), c.decodes) << c.pointer << " " << (c.value ? c.value->dump() : "-");
    }
    // Two changes are nested here, so both optional members are absent in one document. A phpapi
    // of 4 is treated as no version rather than turned into text.
    const auto bare = decodeStatus(
        changed(changed(statusDocument(), "/phpapi", json(4)), "/location", std::nullopt));
    EXPECT_EQ(bare.value->apiVersion, std::nullopt);
    EXPECT_EQ(bare.value->location, std::nullopt);
}

TEST(ConsumerConfiguration, AlwaysEndsWithTheDefaultEndpoint) {
    const QString fallback = ConnectionCheckEndpoint::defaultEndpoint()->url;
    struct Case {
        std::optional<json> configuration;
        std::vector<QString> expected;
    };
    const Case cases[] = {
        {std::nullopt, {fallback}},
        {json::object(), {fallback}},
        {json::parse(R"({"macos_settings": {}})"), {fallback}},
        {json::parse(R"({"macos_settings": []})"), {fallback}},
        {json::parse(R"({"macos_settings": {"captiveEndpoints": {}}})"), {fallback}},
        {json::parse(R"({"macos_settings": {"captiveEndpoints": [{"url": "http://a"}]}})"),
         {fallback}},
        {json::parse(R"({"macos_settings": {"captiveEndpoints": [
            {"url": "http://a", "expectedResponse": "A"}, {"url": "http://b"}]}})"),
         {fallback}},
        {json::parse(R"({"macos_settings": {"captiveEndpoints": [
            {"url": "http://a", "expectedResponse": "A"}]}})"),
         {"http://a", fallback}},
    };
    for (const auto &c : cases) {
        const auto result =
            decodeStatus(changed(statusDocument(), "/consumer_configuration", c.configuration));
        ASSERT_TRUE(result);
        EXPECT_EQ(urls(*result.value->consumerConfiguration), c.expected)
            << (c.configuration ? c.configuration->dump() : "-");
    }
    // Objects built without decoding follow the same rule, so code that takes the first endpoint
    // finds one.
    EXPECT_EQ(urls(ConsumerConfiguration()), std::vector<QString>{fallback});
    EXPECT_EQ(ConsumerConfiguration::Settings().captiveEndpoints().front(),
              ConnectionCheckEndpoint::defaultEndpoint());
}

TEST(ConsumerConfiguration, EncodingThenDecodingAddsTheDefaultOnceMore) {
    const auto endpoint = ConnectionCheckEndpoint::defaultEndpoint();
    // The text is compared in full, so a change in case or spacing of the expected page fails
    // here.
    EXPECT_EQ(endpoint->expectedResponse,
              "<HTML><HEAD><TITLE>Success</TITLE></HEAD><BODY>Success</BODY></HTML>");
    EXPECT_TRUE(endpoint->url.startsWith("http://"));

    const auto first = JsonDecoder().decode<ConsumerConfiguration>(QByteArray(
        R"({"macos_settings": {"captiveEndpoints": [{"url": "http://a", "expectedResponse": "A"}]}})"));
    ASSERT_TRUE(first);
    const std::string encoded = (*first.value)->encode().dump();
    // Searching backwards from position 0 tests for a prefix. The comma at its end shows that
    // another endpoint follows in the encoded list.
    EXPECT_EQ(
        encoded.rfind(
            R"({"macos_settings":{"captiveEndpoints":[{"url":"http://a","expectedResponse":"A"},)",
            0),
        0u)
        << encoded;
    const auto second =
        JsonDecoder().decode<ConsumerConfiguration>(QByteArray::fromStdString(encoded));
    ASSERT_TRUE(second);
    // The list grows with each round trip: one endpoint given, two after decoding and in the
    // encoded text, three after decoding that text.
    EXPECT_EQ(urls(**second.value),
              (std::vector<QString>{"http://a", endpoint->url, endpoint->url}));
}

TEST(ConnectionCheckEndpoint, EqualByAddressOnly) {
    // Different expected responses do not make two endpoints unequal.
    EXPECT_TRUE(ConnectionCheckEndpoint("http://a", "x") ==
                ConnectionCheckEndpoint("http://a", "y"));
    EXPECT_FALSE(ConnectionCheckEndpoint("http://a", "x") ==
                 ConnectionCheckEndpoint("http://b", "x"));
}

TEST(ClientVersion, TextForm) {
    struct Case {
        const char *text;
        ClientVersion expected;
    };
    // Lower-case b is stripped from both ends of the whole text, not from each part: "bb7.1bb" is
    // 7.1, but the minor part of "7.b2" reads as 0. A part that is no number, is empty or
    // overflows becomes 0 and keeps its place, so "7..3" is 7.0.3. Signs are accepted, a leading
    // space is not, and parts after the fourth are ignored.
    const Case cases[] = {
        {"7.2.1b", {7, 2, 1, 0}},        {"bb7.1bb", {7, 1, 0, 0}},
        {"7.b2", {7, 0, 0, 0}},          {"7.x.3", {7, 0, 3, 0}},
        {"7.2.1.345.9", {7, 2, 1, 345}}, {"", {0, 0, 0, 0}},
        {"abc", {0, 0, 0, 0}},           {"7..3", {7, 0, 3, 0}},
        {"+7.-2", {7, -2, 0, 0}},        {" 7.1", {0, 1, 0, 0}},
        {"B7.1", {0, 1, 0, 0}},          {"99999999999999999999.1", {0, 1, 0, 0}},
    };
    for (const auto &c : cases) {
        const ClientVersion version = ClientVersion::fromText(c.text);
        // Compared field by field, because equality of versions would not notice a wrong build
        // number.
        EXPECT_EQ(version.major, c.expected.major) << c.text;
        EXPECT_EQ(version.minor, c.expected.minor) << c.text;
        EXPECT_EQ(version.revision, c.expected.revision) << c.text;
        EXPECT_EQ(version.build, c.expected.build) << c.text;
    }
}

TEST(ClientVersion, ComparesMajorMinorRevisionAsNumbers) {
    const ClientVersion withBuild{7, 2, 1, 9};
    const ClientVersion withoutBuild{7, 2, 1, 0};
    EXPECT_TRUE(withBuild == withoutBuild);
    // Neither is less than the other, so the order agrees with equality when just the build
    // differs.
    EXPECT_FALSE(withBuild < withoutBuild);
    EXPECT_FALSE(withoutBuild < withBuild);
    // As text "10" would sort before "9"; as numbers 7.10.0 is newer than 7.9.5.
    EXPECT_TRUE(ClientVersion::fromText("7.10.0") > ClientVersion::fromText("7.9.5"));
    EXPECT_TRUE(ClientVersion::fromText("8.0.0") > ClientVersion::fromText("7.99.99"));
    // The argument is the minimum: an equal or newer version is valid, an older one is not.
    EXPECT_TRUE(ClientVersion::fromText("7.2.1").isValid(ClientVersion::fromText("7.2.1")));
    EXPECT_TRUE(ClientVersion::fromText("7.2.2").isValid(ClientVersion::fromText("7.2.1")));
    EXPECT_FALSE(ClientVersion::fromText("7.2.0").isValid(ClientVersion::fromText("7.2.1")));

    const auto object = JsonDecoder().decode<ClientVersion>(
        QByteArray(R"({"major": 1, "minor": 2, "revision": 3})"));
    ASSERT_TRUE(object);
    // In the object form a missing build stays empty, whereas the text form fills in 0. The
    // numbers must be JSON numbers here: a major of "1" fails.
    EXPECT_EQ(object.value->build, std::nullopt);
    EXPECT_FALSE(JsonDecoder().decode<ClientVersion>(
        QByteArray(R"({"major": "1", "minor": 2, "revision": 3})")));

    const auto bundle = ClientVersion::bundleVersion();
    ASSERT_TRUE(bundle);
    EXPECT_EQ(*bundle, ClientVersion::fromText(Bundle::version()));
}
