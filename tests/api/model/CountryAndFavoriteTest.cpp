/*
 * Pins down how countries and favorites are read from JSON: which fields accept numbers as text or
 * fall back to a default, and which make the whole record fail. Most tests decode a short text and
 * compare the resulting values, often from a table that sets the input beside what is expected.
 * The rest build Country objects directly to check equality, order and names, or turn a decoded
 * favorite into a Country. The locale test changes a setting shared by the process and resets it
 * at the end.
 */
#include "ModelTestSupport.h"
#include "api/model/ApiItem.h"
#include "api/model/Country.h"
#include "api/model/FavoriteCountry.h"
#include "api/model/FavoriteItem.h"
#include "platform/bundle/AppLocale.h"

TEST(Country, DecodesWithDefaultsWhenOnlyTheCodeIsThere) {
    const auto result = decodeJson<Country>(R"({"countrycode": "DE"})");
    ASSERT_TRUE(result);
    // The first star opens the optional and the second follows the pointer inside it. FavoriteItem
    // and FavoriteCountry are decoded as plain values and need one star.
    const Country &country = **result.value;
    EXPECT_EQ(country.countryCode(), "DE");
    EXPECT_EQ(country.maxUsers(), std::nullopt);
    EXPECT_EQ(country.currentUsers(), std::nullopt);
    EXPECT_EQ(country.distance(), std::nullopt);
    EXPECT_EQ(country.serviceName(), std::nullopt);
    EXPECT_EQ(country.serviceId(), std::nullopt);
    EXPECT_FALSE(country.isFull());
    EXPECT_FALSE(country.cached());
    EXPECT_EQ(country.section(), LocationSection::general);
    EXPECT_EQ(country.id(), 0);
}

TEST(Country, ReadsLenientFields) {
    // Some names differ between text and object: total_users becomes currentUsers and content_id
    // becomes serviceId. The section comes from type, where 2 is streaming; serviceType does not
    // influence it.
    const auto result = decodeJson<Country>(
        R"({"countrycode": "US", "max_users": "500", "total_users": 20, "distance": "12.5",
            "name": "Netflix", "content_id": "7", "full": "true", "type": 2, "serviceType": 9})");
    ASSERT_TRUE(result);
    const Country &country = **result.value;
    EXPECT_EQ(country.maxUsers(), 500);
    EXPECT_EQ(country.currentUsers(), 20);
    EXPECT_EQ(country.distance(), 12.5);
    EXPECT_EQ(country.serviceName(), QStringLiteral("Netflix"));
    EXPECT_EQ(country.serviceId(), 7);
    EXPECT_TRUE(country.isFull());
    EXPECT_EQ(country.section(), LocationSection::streaming);
}

TEST(Country, SectionAndFullFollowTheLenientRules) {
    struct Case {
        // Spliced into the record after the country code, so it must be one or more complete
        // members without a trailing comma.
        const char *extra;
        LocationSection section;
        bool full;
    };
    // A type may be a number or a numeric text. Values outside the known sections, such as 4 and
    // -1, give general, and so does x. 2.5 is not cut down to 2, which would give streaming. For
    // full, 1 means true, while 0, 2 and yes mean false. None of these values makes the record
    // fail.
    const Case cases[] = {
        {R"("type": 2)", LocationSection::streaming, false},
        {R"("type": "3")", LocationSection::privateIp, false},
        {R"("type": 1, "full": 1)", LocationSection::downloading, true},
        {R"("type": 4)", LocationSection::general, false},
        {R"("type": -1, "full": 0)", LocationSection::general, false},
        {R"("type": "x", "full": "yes")", LocationSection::general, false},
        {R"("type": 2.5, "full": 2)", LocationSection::general, false},
    };
    for (const auto &c : cases) {
        const std::string json = std::string(R"({"countrycode": "DE", )") + c.extra + "}";
        const auto result = decodeJson<Country>(json.c_str());
        ASSERT_TRUE(result) << json;
        EXPECT_EQ((*result.value)->section(), c.section) << json;
        EXPECT_EQ((*result.value)->isFull(), c.full) << json;
    }
}

TEST(Country, FailsWithoutATextCodeOrWithANonTextName) {
    // The code must be there and be a text. The name may be missing, but a number or an object in
    // its place fails the record, so the leniency shown for the numeric fields does not extend to
    // these two.
    for (const char *json :
         {R"({})", R"({"countrycode": null})", R"({"countrycode": 49})",
          R"({"countrycode": "DE", "name": 5})", R"({"countrycode": "DE", "name": {}})"}) {
        EXPECT_FALSE(decodeJson<Country>(json)) << json;
    }
    // One failing country fails the list.
    EXPECT_FALSE(decodeJsonArray<Country>(R"([{"countrycode": "DE"}, {"countrycode": 1}])"));
    EXPECT_EQ(decodeJsonArray<Country>(R"([])").value->size(), 0u);
}

TEST(Country, EqualityComparesCodeAndServiceOnly) {
    // The first two share the code DE and the service id 7 but differ in service name, section and
    // numbers, and still count as equal. It is the id that identifies the service, not its name.
    const Country streaming("DE", 1, 2, 3.0, "A", 7, LocationSection::streaming);
    const Country general("DE", std::nullopt, std::nullopt, std::nullopt, "B", 7);
    const Country noService("DE");
    EXPECT_TRUE(streaming == general);
    EXPECT_FALSE(streaming == noService);
    EXPECT_TRUE(noService == Country("DE"));
    EXPECT_FALSE(Country("DE") == Country("de"));
    EXPECT_TRUE(Country("AT") < Country("DE"));
    EXPECT_TRUE(Country("DE") < Country("de"));  // case-sensitive, no locale
    EXPECT_FALSE(Country("DE") < Country("DE"));
}

TEST(Country, EquatableStringNamesCodeAndSection) {
    // The code runs straight into the word Section with no separator, so code that compares these
    // texts depends on exactly this form.
    EXPECT_EQ(Country("DE", {}, {}, {}, {}, {}, LocationSection::downloading).equatableString(),
              "Country:DESection:downloading");
    EXPECT_EQ(Country("US", {}, {}, {}, {}, {}, LocationSection::privateIp).equatableString(),
              "Country:USSection:privateIp");
}

TEST(Country, LocalizedCountryNameFollowsTheUsersLocale) {
    AppLocale::setIdentifier(QStringLiteral("en_US"));
    // AB is not an assigned country code and has a name of its own here. XY and the empty code
    // give an empty text, not the code itself.
    EXPECT_EQ(Country("AB").localizedCountryName(), "Private IP");
    EXPECT_EQ(Country("DE").localizedCountryName(), "Germany");
    EXPECT_EQ(Country("XY").localizedCountryName(), "");
    EXPECT_EQ(Country("").localizedCountryName(), "");
    // The code has to match as a whole: DE with something attached gives nothing, not Germany.
    EXPECT_EQ(Country("DE@x=y").localizedCountryName(), "");
    AppLocale::setIdentifier(QStringLiteral("de_DE"));
    // DE was already asked for in English above, so a name remembered from that call would fail
    // here.
    EXPECT_EQ(Country("DE").localizedCountryName(), "Deutschland");
    EXPECT_EQ(CountryNameable::countryName("FR"), "Frankreich");
    // Removes the override, so that later tests in the same process do not get German names.
    AppLocale::setIdentifier(std::nullopt);
}

TEST(FavoriteItem, DecodesEveryFieldLenientlyAndNeverFails) {
    struct Case {
        const char *json;
        qint64 id;
        // Optional, so that a missing address stays distinct from an empty one; isServer depends
        // on that difference.
        std::optional<QString> ip;
        QString countryCode;
        LocationSection section;
        bool isServer;
    };
    // An ip that is present makes the item a server even when it is empty, as in the second row;
    // without one, or with a number in its place, it is not. The key is countryCode with a capital
    // C, so the row spelled countrycode ends up with an empty code. The last row has a wrong type
    // in every field and still decodes, to 0, empty values and general.
    const Case cases[] = {
        {R"({"server_id": "12", "ip": "10.0.0.1", "countryCode": "DE", "type": 1})", 12,
         QStringLiteral("10.0.0.1"), "DE", LocationSection::downloading, true},
        {R"({"ip": "", "countryCode": "FR"})", 0, QString(), "FR", LocationSection::general, true},
        {R"({"countryCode": "US", "type": "2"})", 0, std::nullopt, "US", LocationSection::streaming,
         false},
        {R"({"countrycode": "US", "type": 9})", 0, std::nullopt, "", LocationSection::general,
         false},
        {R"({"server_id": [], "ip": 5, "countryCode": 1, "name": 2, "type": "x"})", 0, std::nullopt,
         "", LocationSection::general, false},
    };
    for (const auto &c : cases) {
        const auto result = decodeJson<FavoriteItem>(c.json);
        ASSERT_TRUE(result) << c.json;
        const FavoriteItem &item = *result.value;
        EXPECT_EQ(item.id, c.id) << c.json;
        EXPECT_EQ(item.ip, c.ip) << c.json;
        EXPECT_EQ(item.countryCode, c.countryCode) << c.json;
        EXPECT_EQ(item.section, c.section) << c.json;
        EXPECT_EQ(item.isServer(), c.isServer) << c.json;
    }
}

TEST(FavoriteItem, BecomesACountryKeepingNameServiceAndSection) {
    const auto item = decodeJson<FavoriteItem>(
        R"({"server_id": 3, "countryCode": "GB", "name": "BBC", "content_id": 11, "type": 2})");
    ASSERT_TRUE(item);
    const auto country = Country::fromFavorite(*item.value);
    EXPECT_EQ(country->countryCode(), "GB");
    EXPECT_EQ(country->serviceName(), QStringLiteral("BBC"));
    EXPECT_EQ(country->serviceId(), 11);
    EXPECT_EQ(country->section(), LocationSection::streaming);
    // The favorite's server_id of 3 is not carried over, so the country keeps the default id 0.
    EXPECT_EQ(country->id(), 0);
    EXPECT_FALSE(country->isFull());
    EXPECT_EQ(country->maxUsers(), std::nullopt);
}

TEST(FavoriteCountry, TypeOutsideTheSectionsIsNone) {
    struct Case {
        const char *json;
        bool decodes;
        std::optional<LocationSection> type;
    };
    // An unknown type gives no section here, where FavoriteItem would give general, so type 0 and
    // type 4 can be told apart. This record is also stricter: a missing countryCode or a name that
    // is not a text makes it fail.
    const Case cases[] = {
        {R"({"countryCode": "DE", "type": 3})", true, LocationSection::privateIp},
        {R"({"countryCode": "DE", "type": "0"})", true, LocationSection::general},
        {R"({"countryCode": "DE", "type": 4})", true, std::nullopt},
        {R"({"countryCode": "DE", "type": -1})", true, std::nullopt},
        {R"({"countryCode": "DE", "type": "x"})", true, std::nullopt},
        {R"({"countryCode": "DE"})", true, std::nullopt},
        {R"({"countrycode": "DE"})", false, std::nullopt},
        {R"({"countryCode": "DE", "name": 1})", false, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto result = decodeJson<FavoriteCountry>(c.json);
        ASSERT_EQ(bool(result), c.decodes) << c.json;
        if (result) {
            EXPECT_EQ(result.value->type, c.type) << c.json;
        }
    }
}

TEST(ApiItem, CreateHelpersReportFailureAsNothing) {
    EXPECT_TRUE(ApiItem::create<Country>(R"({"countrycode": "DE"})"));
    EXPECT_FALSE(ApiItem::create<Country>(R"({"countrycode": 1})"));
    EXPECT_FALSE(ApiItem::create<Country>("not json"));
    EXPECT_EQ(
        ApiItem::createArray<Country>(R"([{"countrycode": "DE"}, {"countrycode": "FR"}])").size(),
        2u);
    // A failed list comes back empty, just like a list that has no elements. The single 5 costs
    // the valid DE entry too, and an object in place of a list has the same result.
    EXPECT_TRUE(ApiItem::createArray<Country>(R"([{"countrycode": "DE"}, 5])").empty());
    EXPECT_TRUE(ApiItem::createArray<Country>(R"({"countrycode": "DE"})").empty());
}
