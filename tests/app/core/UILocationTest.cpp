/*
 * Pins down how a location value compares, is stored, is labelled and turns into list rows and
 * back. Almost every field of the value is optional, so the cases mostly turn on what happens when
 * a field is absent on one side or both. Tables of cases drive the comparison, decoding and label
 * tests, while the storage and row tests follow single values through a conversion and inspect the
 * outcome. The tests share no state beyond a helper that builds a fully filled location, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include "app/core/location/CountryItem.h"
#include "app/core/location/ServerItem.h"
#include "app/core/location/SmartItem.h"
#include "app/core/location/UILocation.h"

namespace {

using Type = LocationType;
using Category = LocationCategory;

// Every field present, for round trips.
UILocation full() {
    // The round trip covers only what is set here. A new field of UILocation needs a value here
    // and its key in the list of expected keys below.
    return UILocation{.id = 17,
                      .kind = Type::server,
                      .name = "de-fra-03",
                      .iconName = "DE",
                      .serviceName = "Stream",
                      .serviceId = 9,
                      .ip = "192.0.2.3",
                      .countryCode = "DE",
                      .city = "Frankfurt",
                      .latitude = 50.11,
                      .longitude = 8.68,
                      .category = Category::general};
}

}  // namespace

// The comparison walks a chain: category, service id, name with service name, address, then
// country code with or without kind. A value present on both sides settles the result at its step;
// one present on a single side passes the decision on. The category is the exception, since a
// missing one ends the comparison as unequal.
TEST(UILocation, EqualityFollowsTheFirstRuleThatApplies) {
    struct Case {
        // Printed when a case fails, as the table has no other label for its rows.
        const char *rule;
        UILocation a;
        UILocation b;
        bool equal;
    };
    // The umlaut is one code point here and a plain u followed by a combining mark in the next
    // string, so the two differ in length (6 and 7 units) though they read the same. A plain
    // QString comparison would call them different.
    const QString composed = QString::fromUtf8("Z\u00fcrich");
    const QString decomposed = QString::fromUtf8("Zu\u0308rich");
    // Each case leaves out the fields that earlier rules would decide on, so that the named rule
    // is the one reached. The results are not an equivalence: a location without category differs
    // from itself, and smart matches both country and server while those two differ from each
    // other. Code that removes duplicates or builds hash keys cannot rely on this operator
    // behaving like plain equality.
    const Case cases[] = {
        {"no category on one side",
         {.countryCode = "DE"},
         {.countryCode = "DE", .category = Category::general},
         false},
        {"no category equals not even itself", {.countryCode = "DE"}, {.countryCode = "DE"}, false},
        {"different categories",
         {.countryCode = "DE", .category = Category::general},
         {.countryCode = "DE", .category = Category::streaming},
         false},
        {"smart and general are one category",
         {.serviceId = 4, .category = Category::smart},
         {.serviceId = 4, .category = Category::general},
         true},
        {"smart is not streaming",
         {.serviceId = 4, .category = Category::smart},
         {.serviceId = 4, .category = Category::streaming},
         false},
        {"equal service ids decide over names",
         {.name = "A", .serviceId = 4, .category = Category::streaming},
         {.name = "B", .serviceId = 4, .category = Category::streaming},
         true},
        {"different service ids decide over names",
         {.name = "A", .serviceId = 4, .category = Category::streaming},
         {.name = "A", .serviceId = 5, .category = Category::streaming},
         false},
        {"one service id goes on to the names",
         {.name = "A", .serviceId = 4, .category = Category::streaming},
         {.name = "A", .category = Category::streaming},
         true},
        {"equal names, equal services",
         {.name = "A", .serviceName = "S", .ip = "1", .category = Category::general},
         {.name = "A", .serviceName = "S", .ip = "2", .category = Category::general},
         true},
        {"equal names, one service absent",
         {.name = "A", .serviceName = "S", .category = Category::general},
         {.name = "A", .category = Category::general},
         false},
        {"different names decide over addresses",
         {.name = "A", .ip = "1", .category = Category::general},
         {.name = "B", .ip = "1", .category = Category::general},
         false},
        {"names compare canonically",
         {.name = composed, .category = Category::general},
         {.name = decomposed, .category = Category::general},
         true},
        {"names compare case-sensitively",
         {.name = "a", .category = Category::general},
         {.name = "A", .category = Category::general},
         false},
        {"one name goes on to the addresses",
         {.name = "A", .ip = "1", .category = Category::general},
         {.ip = "1", .category = Category::general},
         true},
        {"equal addresses",
         {.ip = "1", .countryCode = "DE", .category = Category::general},
         {.ip = "1", .countryCode = "AT", .category = Category::general},
         true},
        {"different addresses",
         {.ip = "1", .countryCode = "DE", .category = Category::general},
         {.ip = "2", .countryCode = "DE", .category = Category::general},
         false},
        {"one address: equal codes",
         {.kind = Type::server, .ip = "1", .countryCode = "DE", .category = Category::general},
         {.kind = Type::country, .countryCode = "DE", .category = Category::general},
         true},
        {"one address: different codes",
         {.ip = "1", .countryCode = "DE", .category = Category::general},
         {.countryCode = "AT", .category = Category::general},
         false},
        {"one address: both codes absent",
         {.ip = "1", .category = Category::general},
         {.category = Category::general},
         true},
        {"no address: equal codes and kinds",
         {.kind = Type::country, .countryCode = "DE", .category = Category::general},
         {.kind = Type::country, .countryCode = "DE", .category = Category::general},
         true},
        {"no address: country is not server",
         {.kind = Type::country, .countryCode = "DE", .category = Category::general},
         {.kind = Type::server, .countryCode = "DE", .category = Category::general},
         false},
        {"no address: smart matches country",
         {.kind = Type::smart, .countryCode = "DE", .category = Category::general},
         {.kind = Type::country, .countryCode = "DE", .category = Category::general},
         true},
        {"no address: smart matches server",
         {.kind = Type::server, .countryCode = "DE", .category = Category::general},
         {.kind = Type::smart, .countryCode = "DE", .category = Category::general},
         true},
        {"no address: no kind matches no kind",
         {.countryCode = "DE", .category = Category::general},
         {.countryCode = "DE", .category = Category::general},
         true},
        {"no address: no kind matches smart",
         {.countryCode = "DE", .category = Category::general},
         {.kind = Type::smart, .countryCode = "DE", .category = Category::general},
         true},
        {"no address: no kind is not country",
         {.countryCode = "DE", .category = Category::general},
         {.kind = Type::country, .countryCode = "DE", .category = Category::general},
         false},
        {"no address: different codes",
         {.kind = Type::country, .countryCode = "DE", .category = Category::general},
         {.kind = Type::country, .countryCode = "AT", .category = Category::general},
         false},
        {"no address: both codes absent",
         {.kind = Type::smart, .category = Category::smart},
         {.kind = Type::smart, .category = Category::smart},
         true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.rule;
        // Many cases have a field on one side only, so the swapped call catches a rule that looks
        // at just the left operand.
        EXPECT_EQ(c.b == c.a, c.equal) << c.rule << " (swapped)";
    }
}

TEST(UILocation, KeyedFormHoldsExactlyThePresentFields) {
    const UILocation sparse{.countryCode = "DE", .category = Category::streaming};
    // An enum is written as its number, streaming being 3, so renumbering the enum would change
    // the meaning of forms already written.
    EXPECT_EQ(sparse.keyedForm(), (QVariantMap{{"countryCode", "DE"}, {"category", 3}}));
    // Absent fields leave no key at all, not a key with a null value.
    EXPECT_TRUE(UILocation{}.keyedForm().isEmpty());

    const QVariantMap form = full().keyedForm();
    // QVariantMap keeps its keys sorted, so this list is alphabetical and not in the order of
    // declaration.
    EXPECT_EQ(form.keys(),
              (QStringList{"category", "city", "countryCode", "iconName", "id", "ip", "kind",
                           "latitude", "longitude", "name", "serviceId", "serviceName"}));
    EXPECT_EQ(form["kind"], QVariant(qint64(2)));
    const std::optional<UILocation> back = UILocation::decode(form);
    ASSERT_TRUE(back);
    // The forms are compared, not the locations: both sides have service id 9, so the equality
    // operator would stop there and miss a lost city or coordinate.
    EXPECT_EQ(back->keyedForm(), form);

    const std::optional<QByteArray> data = full().data();
    ASSERT_TRUE(data);
    // These eight bytes open a binary property list.
    EXPECT_TRUE(data->startsWith("bplist00"));
    EXPECT_EQ(UILocation::fromData(*data)->keyedForm(), form);
    QString error;
    // The right header is not enough: an unreadable body gives no location and fills in the error
    // text.
    EXPECT_FALSE(UILocation::fromData("bplist00 but truncated", &error));
    EXPECT_FALSE(error.isEmpty());
}

// One bad field rejects the whole form; the rest is not kept as a partial location. Unknown keys
// are skipped, and an empty map is a valid location with nothing set.
TEST(UILocation, DecodingFailsOnAnyUnreadableField) {
    struct Case {
        // A QVariant and not a map, so that the table can also pass a list and a bare string.
        QVariant form;
        bool decodes;
    };
    // The accepted numbers end at 4 for category and 2 for kind, so 5, -1 and 3 fail. Types are
    // strict where QVariant itself would convert: the string "1" is no kind, true and 1.5 are no
    // ids, 7 is no name. The one widening shown is a whole number for a coordinate, as with
    // latitude 52.
    const Case cases[] = {
        {QVariantMap{}, true},
        {QVariantMap{{"unknown", "ignored"}, {"countryCode", "DE"}}, true},
        {QVariantMap{{"category", 4}, {"kind", 0}}, true},
        {QVariantMap{{"category", 5}}, false},
        {QVariantMap{{"category", -1}}, false},
        {QVariantMap{{"kind", 3}}, false},
        {QVariantMap{{"kind", "1"}}, false},
        {QVariantMap{{"id", 1.5}}, false},
        {QVariantMap{{"id", true}}, false},
        {QVariantMap{{"name", 7}}, false},
        {QVariantMap{{"latitude", "north"}}, false},
        {QVariantMap{{"latitude", 52}}, true},
        {QVariantList{}, false},
        {QVariant("text"), false},
    };
    for (const Case &c : cases) {
        QString error;
        EXPECT_EQ(UILocation::decode(c.form, &error).has_value(), c.decodes)
            << c.form.toString().toStdString() << " " << error.toStdString();
        // The error text is set exactly when decoding fails, so a caller may test either one.
        EXPECT_EQ(error.isEmpty(), c.decodes) << error.toStdString();
    }
}

TEST(UILocation, DisplayNamePrefersServiceForCountriesAndNameOtherwise) {
    struct Case {
        UILocation location;
        const char *expected;
    };
    // The first two rows both carry a name and a service name, so only the kind explains why one
    // shows "Stream" and the other "de-fra-03".
    const Case cases[] = {
        {{.kind = Type::country, .name = "Germany", .serviceName = "Stream"}, "Stream"},
        {{.kind = Type::server, .name = "de-fra-03", .serviceName = "Stream"}, "de-fra-03"},
        {{.kind = Type::smart, .name = "Best location"}, "Best location"},
        {{.name = "No kind"}, "No kind"},
    };
    for (const Case &c : cases) EXPECT_EQ(c.location.displayName(), c.expected) << c.expected;
}

// The kind selects the class of the row. Each cast gives null for another class, and the assertion
// after it ends the test before the pointer is used.
TEST(UILocation, LocationItemBuildsTheRowOfItsKind) {
    const UILocation server{.id = 7,
                            .kind = Type::server,
                            .name = "de-fra-03",
                            .ip = "192.0.2.3",
                            .countryCode = "DE",
                            .city = "Frankfurt",
                            .category = Category::downloading};
    const auto serverRow = std::dynamic_pointer_cast<ServerItem>(server.locationItem());
    ASSERT_TRUE(serverRow);
    EXPECT_EQ(serverRow->id(), 7);
    // No icon name was given, so the icon comes from the country code.
    EXPECT_EQ(serverRow->iconName(), "DE");
    EXPECT_EQ(serverRow->ip(), "192.0.2.3");
    // The city is set on the location but does not reach the row.
    EXPECT_EQ(serverRow->city(), std::nullopt);
    EXPECT_EQ(serverRow->favoriteCategory(), Category::downloading);
    EXPECT_FALSE(serverRow->isPinned());

    const UILocation noKind{.name = "Germany",
                            .serviceName = "Stream",
                            .serviceId = 3,
                            .countryCode = "DE",
                            .category = Category::streaming};
    const auto countryRow = std::dynamic_pointer_cast<CountryItem>(noKind.locationItem());
    ASSERT_TRUE(countryRow) << "a location without kind is a country row";
    // Rows hold a plain number, so an absent id becomes -1.
    EXPECT_EQ(countryRow->id(), -1);
    EXPECT_EQ(countryRow->name(), "Germany");
    EXPECT_EQ(countryRow->countryCode(), "DE");
    EXPECT_EQ(countryRow->iconName(), "DE");
    EXPECT_EQ(countryRow->serviceId(), 3);
    // Left undecided, not false: the location does not say whether it is a favourite.
    EXPECT_EQ(countryRow->isFavourite(), std::nullopt);

    const UILocation unnamedCountry{
        .kind = Type::country, .serviceName = "Stream", .category = Category::streaming};
    // With no name of its own the country row takes the service name, as the display name does for
    // this kind.
    EXPECT_EQ(unnamedCountry.locationItem()->name(), "Stream");
    EXPECT_EQ(unnamedCountry.locationItem()->countryCode(), "");

    const UILocation smart{.kind = Type::smart, .name = "Best", .category = Category::smart};
    const auto smartRow = std::dynamic_pointer_cast<SmartItem>(smart.locationItem());
    ASSERT_TRUE(smartRow);
    // Without a country code there is nothing to derive an icon from, so the name is empty.
    EXPECT_EQ(smartRow->iconName(), "");
    EXPECT_EQ(smartRow->id(), -1);
    EXPECT_TRUE(smartRow->isPinned());
}

TEST(UILocation, FromItemCopiesTheRowUnderTheGivenCategory) {
    const ServerItem row(12, "at-vie-01", "AT", "Vienna", 240.0, "192.0.2.9", 40, false, true,
                         false, Category::general);
    // The row itself says general; the category passed in wins.
    const UILocation location = UILocation::fromItem(row, Category::downloading);
    EXPECT_EQ(location.id, 12);
    EXPECT_EQ(location.kind, Type::server);
    EXPECT_EQ(location.city, "Vienna");
    EXPECT_EQ(location.ip, "192.0.2.9");
    EXPECT_EQ(location.category, Category::downloading);
    // What a server row does not supply stays absent, not zero or an empty string, and so would
    // leave no key in the stored form.
    EXPECT_EQ(location.latitude, std::nullopt);
    EXPECT_EQ(location.serviceName, std::nullopt);
}
