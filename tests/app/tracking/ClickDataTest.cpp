/*
 * Checks click data in both directions between its C++ types and JSON. ClickData holds the
 * optional fields, ClickDataWrapper puts them under "clickData", and FeedbackItem adds the id and
 * the click id of a stored record. Encoding leaves out absent fields and keeps a fixed order,
 * while decoding is strict about types except inside "custom". The last test sends every field
 * through both directions to catch one that is dropped or mixed up.
 */
#include <gtest/gtest.h>

#include "app/tracking/ClickData.h"

namespace {

using json = nlohmann::json;

// The dumped texts are compared, not JSON values, so the order of the keys is checked along with
// their presence.
TEST(ClickData, EncodesOnlyPresentFields) {
    EXPECT_EQ(ClickData().toJson().dump(), "{}");
    // The wrapper writes its "clickData" key even when there is nothing inside.
    EXPECT_EQ(ClickDataWrapper{}.toJson().dump(), R"({"clickData":{}})");
    ClickData channel;
    channel.channel = "client";
    EXPECT_EQ(channel.toJson().dump(), R"({"channel":"client"})");
    ClickData several;
    several.connection_type = "automatic";
    several.os = "";
    several.custom = QMap<QString, QString>{{"installationCounter", "1"}};
    // The fields were set in another order, and "os", "custom", "connection_type" is not
    // alphabetical either, so neither assignment nor sorting decides the output.
    EXPECT_EQ(several.toJson().dump(),
              R"({"os":"","custom":{"installationCounter":"1"},"connection_type":"automatic"})")
        << "in declaration order, an empty text included";
    const FeedbackItem item{"a", "b", channel};
    EXPECT_EQ(item.toJson().dump(), R"({"id":"a","clickId":"b","clickData":{"channel":"client"}})");
}

TEST(ClickData, DecodesRepliesStrictlyButCustomValuesAsText) {
    struct Case {
        const char *json;
        bool decodes;
    };
    // The id, clickId and clickData must all be there, and a known field must be a text:
    // connection_attempts passes as "3" and fails as 3. Inside "custom" the scalars 1, true and
    // 1.5 pass, but a nested object does not. "Channel" with a capital is no known key, so its
    // number is ignored and does not refuse the reply.
    const Case cases[] = {
        {R"({"id":"a","clickId":"b","clickData":{}})", true},
        {R"({"clickId":"b","clickData":{}})", false},
        {R"({"id":"a","clickId":null,"clickData":{}})", false},
        {R"({"id":"a","clickId":"b"})", false},
        {R"({"id":"a","clickId":"b","clickData":[]})", false},
        {R"({"id":"a","clickId":"b","clickData":{"connection_attempts":3}})", false},
        {R"({"id":"a","clickId":"b","clickData":{"connection_attempts":"3"}})", true},
        {R"({"id":"a","clickId":"b","clickData":{"custom":{"installationCounter":1}}})", true},
        {R"({"id":"a","clickId":"b","clickData":{"custom":{"flag":true,"n":1.5}}})", true},
        {R"({"id":"a","clickId":"b","clickData":{"custom":{"nested":{}}}})", false},
        {R"({"id":"a","clickId":"b","clickData":{"custom":"x"}})", false},
        {R"({"id":"a","clickId":"b","clickData":{"Channel":3}})", true},
        {R"(not json)", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FeedbackItem::decode(c.json).has_value(), c.decodes) << c.json;
    }
}

TEST(ClickData, KeepsAbsentNullAndEmptyApartAndCarriesEveryField) {
    // Wraps a fragment in an otherwise complete item and returns a copy of its click data. The
    // decoded optional is dereferenced unchecked, so the fragment must be one that decodes.
    const auto decoded = [](const char *clickData) {
        return FeedbackItem::decode(QByteArray(R"({"id":"a","clickId":"b","clickData":)") +
                                    clickData + "}")
            ->clickData;
    };
    // An explicit null and a missing key both read as absent; the empty text two lines on stays a
    // value of its own.
    EXPECT_FALSE(decoded(R"({"channel":null})").channel);
    EXPECT_FALSE(decoded(R"({})").channel);
    EXPECT_EQ(decoded(R"({"channel":""})").channel, "");
    EXPECT_EQ(decoded(R"({"custom":{"installationCounter":1,"b":false}})").custom,
              (QMap<QString, QString>{{"installationCounter", "1"}, {"b", "false"}}));

    json every = json::object();
    // Thirty-nine text fields, with "custom" added after the loop as the fortieth. The keys are
    // spelled as the JSON has them, "succesfull_connections" included, so correcting the spelling
    // here alone would make the round trip fail.
    for (const char *key : {"os",
                            "personalizations",
                            "experiments",
                            "media_source",
                            "affiliate",
                            "campaign",
                            "ad",
                            "lp",
                            "channel",
                            "conversionpoint",
                            "adgroup",
                            "keyword",
                            "matchtype",
                            "referral_conversionpoint",
                            "referral_campaign",
                            "referral_channel",
                            "distinct_id",
                            "initial_channel",
                            "initial_conversionpoint",
                            "connection_attempts",
                            "succesfull_connections",
                            "unsuccesfull_connections",
                            "api_version",
                            "app_name",
                            "app_version",
                            "architecture",
                            "client_version",
                            "client_language",
                            "country",
                            "city",
                            "os_country",
                            "os_version",
                            "plan_id",
                            "plan_type",
                            "product_id",
                            "initial_referrer",
                            "initial_referring_domain",
                            "connection_source",
                            "connection_type"}) {
        // Each value is made from its key, for example "v-city" for "city", so two fields swapped
        // in reading or writing would show.
        every[key] = std::string("v-") + key;
    }
    every["custom"] = {{"k", "v"}};
    const auto data = ClickData::fromJson(every);
    ASSERT_TRUE(data);
    // Converting to json puts both sides in the same type, so the order of the keys plays no part
    // here.
    EXPECT_EQ(json(data->toJson()), every) << "all 40 fields survive a round trip";
    EXPECT_EQ(ClickDataWrapper::fromJson(json{{"clickData", every}})->clickData, *data);
    EXPECT_FALSE(ClickDataWrapper::fromJson(json::object()));
}

}  // namespace
