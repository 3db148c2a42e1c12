/*
 * Checks how country, server and smart rows turn into keyed maps and back, which map entries
 * decoding insists on, and which fields equality looks at. Most tests take the keyed form of a
 * sample row, change or remove single entries and decode the result, so a failure points at one
 * field. The sample rows are built anew for each use, so the tests share no state. Round trips
 * compare keyed maps and not rows, because row equality leaves several fields out.
 */
#include <gtest/gtest.h>

#include "app/core/location/CountryItem.h"
#include "app/core/location/ServerItem.h"
#include "app/core/location/SmartItem.h"

namespace {

using Category = LocationCategory;

// The numbers differ from each other, so two fields swapped on the way through a map would show
// up. City and address have no argument here and stay absent.
CountryItem country() {
    return CountryItem(5, "Germany", "DE", 420.5, 37, true, 120, 3400, false, false,
                       Category::streaming, "Stream", 9);
}

// A const shared pointer to this row still lets a test change the row itself, as the setPing call
// below does.
std::shared_ptr<ServerItem> server() {
    return std::make_shared<ServerItem>(17, "de-fra-03", "DE", "Frankfurt", 420.5, "192.0.2.3", 55,
                                        false, std::nullopt, false, Category::general);
}

// Every field of a country row, for round trips.
QVariantMap allFields(const CountryItem &item) {
    QVariantMap form = item.keyedForm();
    form["kind"] = rawValue(item.kind());
    return form;
}

}  // namespace

// The accepted ranges end at 4 for categories and at 2 for types. The last good value, the first
// one past it and -1 are tried, so a bound that is off by one or forgotten on the negative side
// shows.
TEST(LocationTypes, RawValuesOutsideTheRangeGiveNothing) {
    EXPECT_EQ(locationCategoryFromRawValue(4), Category::privateIp);
    EXPECT_EQ(locationCategoryFromRawValue(5), std::nullopt);
    EXPECT_EQ(locationCategoryFromRawValue(-1), std::nullopt);
    EXPECT_EQ(locationTypeFromRawValue(2), LocationType::server);
    EXPECT_EQ(locationTypeFromRawValue(3), std::nullopt);
    EXPECT_EQ(locationTypeFromRawValue(-1), std::nullopt);
    // The order of the categories counts as well as their numbers: privateIp must stay above the
    // other four.
    EXPECT_LT(Category::general, Category::streaming);
    for (const Category c :
         {Category::smart, Category::general, Category::downloading, Category::streaming}) {
        EXPECT_GT(Category::privateIp, c);
    }
}

TEST(CountryItem, BuilderPutsTheCodeInBothCodeAndIcon) {
    const CountryItem item = country();
    EXPECT_EQ(item.kind(), LocationType::country);
    EXPECT_EQ(item.countryCode(), "DE");
    EXPECT_EQ(item.iconName(), "DE");
    EXPECT_EQ(item.city(), std::nullopt);
    EXPECT_EQ(item.ip(), std::nullopt);
}

TEST(CountryItem, KeyedFormRoundTripsAndDecodingIgnoresKindCityAndAddress) {
    const CountryItem item = country();
    const QVariantMap form = item.keyedForm();
    // Enums go into the map as raw numbers, here 1 for country and 3 for streaming.
    EXPECT_EQ(form["kind"], QVariant(qint64(1)));
    EXPECT_EQ(form["favoriteCategory"], QVariant(qint64(3)));
    // An absent optional leaves its key out of the map; it does not store an empty value.
    EXPECT_FALSE(form.contains("city"));
    const auto back = CountryItem::decode(form);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->keyedForm(), form) << "all seventeen fields survive";

    // Kind 2 is the raw value of a server, yet the result is a country: the class that decodes
    // fixes the type, and the city and address are dropped without an error.
    QVariantMap odd = form;
    odd["kind"] = 2;
    odd["city"] = "Berlin";
    odd["ip"] = "192.0.2.1";
    const auto decoded = CountryItem::decode(odd);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->kind(), LocationType::country);
    EXPECT_EQ(decoded->city(), std::nullopt);
    EXPECT_EQ(decoded->ip(), std::nullopt);
}

// Each case changes one entry of a complete map. Icon, id, name and the two flags must be there,
// while country code and load may be missing. An entry that is there must still fit: category 7
// lies above the last raw value 4, and the number 1 does not pass for a flag.
TEST(CountryItem, DecodingNeedsItsRequiredFields) {
    struct Case {
        const char *change;
        QString key;
        QVariant value;  // invalid: remove the key
        bool decodes;
    };
    const Case cases[] = {
        {"no icon", "iconName", {}, false},
        {"no full flag", "isFull", {}, false},
        {"no pinned flag", "isPinned", {}, false},
        {"no id", "id", {}, false},
        {"no name", "name", {}, false},
        {"no country code", "countryCode", {}, true},
        {"no load", "load", {}, true},
        {"category 7", "favoriteCategory", 7, false},
        {"full flag as number", "isFull", 1, false},
    };
    for (const Case &c : cases) {
        QVariantMap form = allFields(country());
        // An invalid value stands for removal. Inserting it would leave the key in the map without
        // a value, which is a different input.
        if (c.value.isValid())
            form[c.key] = c.value;
        else
            form.remove(c.key);
        QString error;
        const auto item = CountryItem::decode(form, &error);
        EXPECT_EQ(item.has_value(), c.decodes) << c.change << " " << error.toStdString();
        // The icon name still holds "DE" in this map, so this also shows that a missing code is
        // not filled in from the icon.
        if (item && c.key == "countryCode") {
            EXPECT_EQ(item->countryCode(), std::nullopt);
        }
    }
}

// The load and the distance count exactly: 38 differs from 37, and 421.0 from 420.5. An absent
// user count differs from a present one, and the service id counts although the service name does
// not.
TEST(CountryItem, EqualityLeavesOutIdServiceNameCategoryAndFlags) {
    const CountryItem base = country();
    // The decoded result is used without a check, so a change passed in here must leave the map
    // decodable.
    const auto with = [](auto change) {
        QVariantMap form = allFields(country());
        change(form);
        return *CountryItem::decode(form);
    };
    EXPECT_EQ(with([](QVariantMap &f) { f["id"] = 99; }), base);
    EXPECT_EQ(with([](QVariantMap &f) { f["isPinned"] = true; }), base);
    EXPECT_EQ(with([](QVariantMap &f) { f["isFull"] = true; }), base);
    EXPECT_EQ(with([](QVariantMap &f) { f["favoriteCategory"] = 1; }), base);
    EXPECT_EQ(with([](QVariantMap &f) { f["serviceName"] = "Other"; }), base);
    EXPECT_NE(with([](QVariantMap &f) { f["load"] = 38; }), base);
    EXPECT_NE(with([](QVariantMap &f) { f["distance"] = 421.0; }), base);
    EXPECT_NE(with([](QVariantMap &f) { f.remove("userCount"); }), base);
    EXPECT_NE(with([](QVariantMap &f) { f["serviceId"] = 10; }), base);
}

// The ping is set before the map is taken, so the round trip covers it too. Service entries added
// to the map are ignored, and kind 0, the raw value of a smart row, still gives a server.
TEST(ServerItem, KeyedFormAndDecodingAlwaysGiveAServerWithoutService) {
    const auto item = server();
    item->setPing(42);
    const QVariantMap form = item->keyedForm();
    EXPECT_EQ(form["kind"], QVariant(qint64(2)));
    EXPECT_EQ(form["ping"], QVariant(qint64(42)));
    EXPECT_FALSE(form.contains("serviceName"));
    EXPECT_FALSE(form.contains("isFavourite"));
    const auto back = ServerItem::decode(form);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->keyedForm(), form);

    QVariantMap odd = form;
    odd["kind"] = 0;
    odd["serviceName"] = "Stream";
    odd["serviceId"] = 4;
    const auto decoded = ServerItem::decode(odd);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->kind(), LocationType::server);
    EXPECT_EQ(decoded->serviceName(), std::nullopt);
    EXPECT_EQ(decoded->serviceId(), std::nullopt);

    // The same five entries that a country needs. Failure shows as a null pointer here, because
    // servers are decoded into shared objects.
    for (const char *required : {"isFull", "isPinned", "id", "name", "iconName"}) {
        QVariantMap missing = form;
        missing.remove(required);
        EXPECT_EQ(ServerItem::decode(missing), nullptr) << required;
    }
}

// Unlike for a country, the distance does not count: 10.0 equals 420.5. The ping and the address
// do, so setting a ping or changing the last part of the address makes the rows differ.
TEST(ServerItem, EqualityComparesWhatFindsTheRowAgain) {
    const auto a = server();
    const auto other = [](qint64 id, std::optional<double> distance, bool pinned) {
        return ServerItem(id, "de-fra-03", "DE", "Frankfurt", distance, "192.0.2.3", 55, true,
                          std::nullopt, pinned, Category::streaming);
    };
    EXPECT_EQ(*a, other(99, 10.0, true)) << "id, distance, flags and category are left out";
    auto pinged = other(17, 420.5, false);
    pinged.setPing(30);
    EXPECT_NE(*a, pinged);
    EXPECT_NE(*a, ServerItem(17, "de-fra-03", "DE", "Frankfurt", 420.5, "192.0.2.4", 55, false,
                             std::nullopt, false, Category::general));
}

TEST(SmartItem, AlwaysCodesItsFixedValues) {
    const SmartItem item("Best location", "smart", Category::smart);
    const QVariantMap form = item.keyedForm();
    EXPECT_EQ(form, (QVariantMap{{"id", qint64(-1)},
                                 {"kind", qint64(0)},
                                 {"name", "Best location"},
                                 {"iconName", "smart"},
                                 {"favoriteCategory", qint64(0)},
                                 {"isFull", false},
                                 {"isPinned", true}}));
    // Decoding overrules the map for the id and the pinned flag, which come back as -1 and true,
    // and drops the country code. The distance is taken over as given.
    QVariantMap odd = form;
    odd["id"] = 5;
    odd["isPinned"] = false;
    odd["countryCode"] = "DE";
    odd["distance"] = 3.5;
    const auto decoded = SmartItem::decode(odd);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->keyedForm()["id"], QVariant(qint64(-1)));
    EXPECT_EQ(decoded->keyedForm()["isPinned"], QVariant(true));
    EXPECT_EQ(decoded->countryCode(), std::nullopt);
    EXPECT_EQ(decoded->distance(), 3.5);
    EXPECT_FALSE(SmartItem::decode(QVariantMap{{"name", "x"}}));
}
