/*
 * Decodes devices and OAuth tokens from JSON and checks which inputs give a value and which give
 * an error. The device tests start from the stored list, take its first entry through
 * deviceDocument(), alter a single member by JSON pointer and decode the outcome, so a failure can
 * be traced to that member. The token test uses inline texts and shows that the accepted key names
 * follow the version held by the decoder.
 */
#include "ModelTestSupport.h"
#include "api/model/ApiJsonDecoder.h"
#include "api/model/Device.h"
#include "api/model/OAuthToken.h"

using nlohmann::json;

namespace {

json deviceDocument() {
    // Parses the fixture anew on each call and returns a copy of the first entry, so a change made
    // for one case cannot leak into the next.
    return json::parse(fixture("devices.json").toStdString())[0];
}

}  // namespace

TEST(Device, DecodesAListOfDevices) {
    const auto result = JsonDecoder().decodeArray<Device>(fixture("devices.json"));
    // The message is evaluated on failure alone, when there is an error to describe; stopping here
    // also keeps the reads of value below from running without one.
    ASSERT_TRUE(result) << result.error->description().toStdString();
    ASSERT_EQ(result.value->size(), 2u);
    const Device &first = (*result.value)[0];
    EXPECT_EQ(first.id, 17);
    EXPECT_FALSE(first.cached);
    EXPECT_EQ(first.token, "c0ffee");
    EXPECT_EQ(first.deviceName, QStringLiteral("ada-laptop"));
    EXPECT_EQ(first.name, QStringLiteral("Quorlin for Linux"));
    EXPECT_EQ(first.type, DeviceType::mac);
    EXPECT_EQ(first.created, QDateTime(QDate(2019, 3, 4), QTime(17, 6, 7), Qt::UTC));
    const Device &second = (*result.value)[1];
    EXPECT_EQ(second.id, 18);
    EXPECT_EQ(second.type, DeviceType::windows);
    EXPECT_EQ(second.name, std::nullopt);
    EXPECT_EQ(second.deviceName, std::nullopt);
    EXPECT_EQ(second.created, std::nullopt);
}

TEST(Device, IdMustBeAWholeNumberText) {
    struct Case {
        json id;
        std::optional<qint64> expected;
        // Tells two ways of failing apart: a text that is no whole number carries a
        // JsonDecodeError, while the number 17 or null has the wrong JSON type and fails without
        // one.
        bool intParsingFailed;
    };
    const Case cases[] = {
        {"17", 17, false},
        {"-3", -3, false},
        {17, std::nullopt, false},
        {"x", std::nullopt, true},
        {"17.0", std::nullopt, true},
        {"", std::nullopt, true},
        {nullptr, std::nullopt, false},
    };
    for (const auto &c : cases) {
        const auto result = JsonDecoder().decode<Device>(changed(deviceDocument(), "/id", c.id));
        EXPECT_EQ(result.value ? std::optional(result.value->id) : std::nullopt, c.expected)
            << c.id.dump();
        if (!result) {
            EXPECT_EQ(result.error->jsonDecodeError().has_value(), c.intParsingFailed)
                << c.id.dump();
        }
    }
    const auto failed = JsonDecoder().decode<Device>(changed(deviceDocument(), "/id", "x"));
    EXPECT_EQ(failed.error->description(), "The value cannot be converted to an Int");
}

TEST(Device, ConsumerAndOptionalTexts) {
    struct Case {
        const char *pointer;
        std::optional<json> value;
        bool decodes;
    };
    // An empty optional and a JSON null are different inputs here. The consumer's name and the
    // creation date may be absent, yet a number in their place fails the device. A date text that
    // does not parse is tolerated: "yesterday" decodes, while 1551719167, the first device's
    // 17:06:07 as epoch seconds, is refused for being a number.
    const Case cases[] = {
        {"/consumer", std::nullopt, false},
        {"/consumer", json("mac"), false},
        {"/consumer/device_type", std::nullopt, false},
        {"/consumer/device_type", json(1), false},
        {"/consumer/name", std::nullopt, true},
        {"/consumer/name", json(3), false},
        {"/machine_name", json(nullptr), true},
        {"/machine_name", json(false), false},
        {"/created", std::nullopt, true},
        {"/created", json("yesterday"), true},
        {"/created", json(1551719167), false},
        {"/token", std::nullopt, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(bool(JsonDecoder().decode<Device>(changed(deviceDocument(), c.pointer, c.value))),
                  c.decodes)
            << c.pointer << " " << (c.value ? c.value->dump() : "-");
    }
    // The match is exact and case-sensitive, and an unknown text becomes other rather than an
    // error: "win" gives windows, but "windows" and "Mac" give other.
    for (const auto &[text, type] :
         std::vector<std::pair<QString, DeviceType>>{{"mac", DeviceType::mac},
                                                     {"ios", DeviceType::ios},
                                                     {"win", DeviceType::windows},
                                                     {"android", DeviceType::android},
                                                     {"windows", DeviceType::other},
                                                     {"Mac", DeviceType::other},
                                                     {"", DeviceType::other}}) {
        EXPECT_EQ(deviceTypeFrom(text), type) << text.toStdString();
    }
    // The machine's timestamps are on the 24-hour clock like every other service date.
    const auto evening =
        JsonDecoder().decode<Device>(changed(deviceDocument(), "/created", "2019-03-04 23:00:00"));
    EXPECT_EQ(evening.value->created->time(), QTime(23, 0));
}

TEST(OAuthToken, KeySetFollowsTheDecodersApiVersion) {
    const QByteArray v1 = R"({"oauth_token": "t1", "oauth_token_secret": "s1"})";
    const QByteArray v2 = R"({"id": "i2", "token": "t2", "tokenSecret": "s2"})";

    const auto plain = JsonDecoder().decode<OAuthToken>(v1);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain.value, OAuthToken("t1", "s1"));
    EXPECT_EQ(plain.value->id, std::nullopt);
    EXPECT_FALSE(JsonDecoder().decode<OAuthToken>(v2));

    ApiJsonDecoder versioned(ApiVersion::v2);
    EXPECT_EQ(versioned.version(), ApiVersion::v2);
    const auto second = versioned.decode<OAuthToken>(v2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second.value->id, QStringLiteral("i2"));
    EXPECT_EQ(second.value->token, "t2");
    EXPECT_EQ(second.value->secret, "s2");
    // There is no fallback to the other key set: the v1 text fails here and decodes once the same
    // decoder is switched to v1.
    EXPECT_FALSE(versioned.decode<OAuthToken>(v1));

    versioned.setVersion(ApiVersion::v1);
    EXPECT_EQ(versioned.version(), ApiVersion::v1);
    EXPECT_TRUE(versioned.decode<OAuthToken>(v1));

    // Both members are required and must be texts, and the root must be an object.
    for (const char *json : {R"({"oauth_token": "t"})", R"({"oauth_token_secret": "s"})",
                             R"({"oauth_token": 1, "oauth_token_secret": "s"})", "[]"}) {
        EXPECT_FALSE(JsonDecoder().decode<OAuthToken>(QByteArray(json))) << json;
    }
}
