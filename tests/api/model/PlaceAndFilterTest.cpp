/*
 * Checks how a place record is read from JSON and written back, and how a set of filter
 * identifiers is looked up by server profile. The place tests decode small inline texts, compare
 * every field with its expected default or value, then encode a filled record and decode the
 * result again. The filter test reads one shared constant through its lookup methods.
 */
#include "ModelTestSupport.h"
#include "api/model/FilterIds.h"
#include "api/model/GeoLocation.h"

namespace {

// Filled by position, so the order of the members matters: 51 lands in smartServersCandidates, 44
// and 45 are the general pair, 50 is generalServersPerCountry, and 52 is defaultFavorites.
// Distinct numbers make a swapped pair show up.
const FilterIds applicationFilters{51, 44, 45, 50, 46, 47, 48, 49, 52};

}  // namespace

TEST(GeoLocation, DecodesWithDefaultsForEveryUnreadableField) {
    struct Case {
        const char *json;
        QString countrycode;
        QString city;
        std::optional<QString> language;
        double latitude;
        double mapX;
    };
    // Numbers may come as text, so "52.52" reads as 52.52, while "north" falls back to 0 and a
    // numeric countrycode to empty text. The key is the lower-case mapx: the last row gives mapX 7
    // and still expects 0.
    const Case cases[] = {
        {R"({})", "", "", std::nullopt, 0, 0},
        {R"({"countrycode": "DE", "city": "Berlin", "language": "de", "latitude": "52.52",
            "mapx": 3})",
         "DE", "Berlin", QStringLiteral("de"), 52.52, 3},
        {R"({"latitude": "north", "countrycode": 49})", "", "", std::nullopt, 0, 0},
        {R"({"mapX": 7, "language": null})", "", "", std::nullopt, 0, 0},
    };
    for (const auto &c : cases) {
        const auto result = decodeJson<GeoLocation>(c.json);
        ASSERT_TRUE(result) << c.json;
        const GeoLocation &place = **result.value;
        EXPECT_EQ(place.countrycode, c.countrycode) << c.json;
        EXPECT_EQ(place.city, c.city) << c.json;
        EXPECT_EQ(place.language, c.language) << c.json;
        EXPECT_EQ(place.latitude, c.latitude) << c.json;
        EXPECT_EQ(place.mapX, c.mapX) << c.json;
        EXPECT_EQ(place.distance, 0) << c.json;
    }
}

TEST(GeoLocation, FailsOnlyForANonTextLanguageOrANonObject) {
    // Language is stricter than the other fields: null or a missing key means no language, but a
    // number or a list fails the whole record.
    for (const char *json : {R"({"language": 5})", R"({"language": ["de"]})", R"([])", R"("x")"}) {
        EXPECT_FALSE(decodeJson<GeoLocation>(json)) << json;
    }
}

TEST(GeoLocation, EncodesInKeyOrderWithoutDistanceAndRoundTrips) {
    GeoLocation place;
    place.countrycode = "FR";
    place.city = "Paris";
    place.distance = 123;
    place.latitude = 48.85;
    place.longitude = 2.35;
    place.mapX = 1;
    place.mapY = 2;
    // The distance of 123 must not appear, and neither must the language while it is unset.
    EXPECT_EQ(
        place.encode().dump(),
        R"({"city":"Paris","countrycode":"FR","latitude":48.85,"longitude":2.35,"mapx":1.0,"mapy":2.0})");

    place.language = "fr";
    const std::string text = place.encode().dump();
    EXPECT_NE(text.find(R"("countrycode":"FR","language":"fr","latitude")"), std::string::npos);
    const auto again = decodeJson<GeoLocation>(text.c_str());
    ASSERT_TRUE(again);
    const GeoLocation &copy = **again.value;
    EXPECT_EQ(copy.countrycode, "FR");
    EXPECT_EQ(copy.city, "Paris");
    EXPECT_EQ(copy.language, QStringLiteral("fr"));
    EXPECT_EQ(copy.latitude, 48.85);
    EXPECT_EQ(copy.longitude, 2.35);
    EXPECT_EQ(copy.mapY, 2);
    // Back at 0, not 123, because the encoded text carried no distance.
    EXPECT_EQ(copy.distance, 0);
}

TEST(FilterIds, PicksTheIdentifierOfEachProfile) {
    struct Case {
        ServerProfile profile;
        qint64 countries;
        qint64 candidates;
    };
    const Case cases[] = {
        {ServerProfile::general, 44, 45},
        {ServerProfile::downloading, 46, 47},
        {ServerProfile::streaming, 48, 49},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(applicationFilters.getCountryFilter(c.profile), c.countries);
        EXPECT_EQ(applicationFilters.getCandidateServerFilter(c.profile), c.candidates);
    }
    EXPECT_EQ(applicationFilters.smartServersCandidates, 51);
    EXPECT_EQ(applicationFilters.generalServersPerCountry, 50);
    EXPECT_EQ(applicationFilters.defaultFavorites, 52);
}
