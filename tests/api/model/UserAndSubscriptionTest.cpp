/*
 * Checks the decoding of a user with the subscription, product, plan and features nested inside. A
 * fixture gives a complete answer; each table then changes one value at a JSON pointer, decodes
 * the whole user and looks at the result. The tables separate three outcomes: the user fails, the
 * value is dropped, or a default takes its place. Which one applies depends on the field, so a
 * change to one reading rule should be checked against the table for that field.
 */
#include "ModelTestSupport.h"
#include "api/model/User.h"

using nlohmann::json;

namespace {

// Each call reads the fixture again and returns a document of its own, which the caller may
// modify.
json userDocument() {
    return json::parse(fixture("user.json").toStdString());
}

DecodeResult<User> decodeUser(const json &document) {
    return JsonDecoder().decode<User>(document);
}

// The dates in the answer carry no zone and are expected as UTC. With local time the comparisons
// would depend on the machine that runs the tests.
QDateTime utcDate(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

}  // namespace

TEST(User, DecodesAFullAnswer) {
    const auto result = decodeUser(userDocument());
    ASSERT_TRUE(result) << result.error->description().toStdString();
    const User &user = *result.value;
    EXPECT_EQ(user.id, 1042);
    EXPECT_FALSE(user.cached);
    EXPECT_EQ(user.username, "ada");
    EXPECT_EQ(user.email, QStringLiteral("ada@example.org"));
    EXPECT_TRUE(user.active);
    EXPECT_EQ(user.activatedDevices, 3);
    // The assertion stops the test before the next line dereferences an absent location.
    ASSERT_TRUE(user.location);
    EXPECT_EQ(*user.location,
              Location("203.0.113.7", "Germany", "DE", QStringLiteral("Berlin"), 52.52, 13.405));
    EXPECT_FALSE(user.isFree());

    const Subscription &subscription = user.subscription;
    EXPECT_TRUE(subscription.active);
    EXPECT_EQ(subscription.daysLeft, 30);
    EXPECT_EQ(subscription.ends, utcDate(2020, 1, 31, 23, 59, 59));
    EXPECT_EQ(subscription.started, utcDate(2019, 1, 31, 13, 5, 0));
    EXPECT_EQ(subscription.canceled, std::nullopt);
    EXPECT_FALSE(subscription.isCanceled());
    EXPECT_EQ(subscription.lastBillingId, 42);
    // The plan lists the identifiers 1, 2 and 23, and 23 is lockClient, so this feature is found
    // although no feature record describes it.
    EXPECT_TRUE(subscription.hasFeature(FeatureId::lockClient));
    EXPECT_FALSE(subscription.hasFeature(FeatureId::checkBannerBeforeConnect));

    const Product &product = subscription.product;
    EXPECT_EQ(product.id, 7);
    EXPECT_EQ(product.isRecurring, true);
    EXPECT_EQ(product.months, 12);
    ASSERT_TRUE(product.displayName);
    EXPECT_EQ(product.displayName->defaultName, "Premium");
    EXPECT_EQ(product.displayName->names.at("de"), QStringLiteral("Premium"));
    // The entry for "fr" exists but has no text. A translation without text is therefore kept as
    // an empty optional, not removed from the map.
    EXPECT_EQ(product.displayName->names.at("fr"), std::nullopt);
    EXPECT_EQ(product.plan.id, 3);
    EXPECT_EQ(product.plan.maxDevices, 5);
    EXPECT_EQ(product.plan.featureIds, (std::vector<qint64>{1, 2, 23}));
    // Two records against three identifiers: the two lists are decoded independently and need not
    // agree.
    ASSERT_EQ(product.plan.features.size(), 2u);
    EXPECT_EQ(product.plan.features[0], (Feature{1, true, true, "adblocker"}));
    EXPECT_EQ(product.plan.features[1], (Feature{2, false, false, "antimalware"}));
}

TEST(User, OptionalTextFieldsFailTheUserOnlyWhenNotText) {
    struct Case {
        const char *pointer;
        std::optional<json> value;
        bool decodes;
        std::optional<qint64> devices;
        std::optional<QString> email;
    };
    const auto ada = QStringLiteral("ada@example.org");
    // The device count is expected as text. "+3" reads as 3, while "3.0", "abc" and empty text
    // give no count and leave the user intact. A JSON number fails the user, even though it looks
    // like the better form. The email follows the same split: null or missing is fine, a number is
    // not.
    const Case cases[] = {
        {"/activateddevices", json("3"), true, 3, ada},
        {"/activateddevices", json("+3"), true, 3, ada},
        {"/activateddevices", json("3.0"), true, std::nullopt, ada},
        {"/activateddevices", json("abc"), true, std::nullopt, ada},
        {"/activateddevices", json(""), true, std::nullopt, ada},
        {"/activateddevices", json(nullptr), true, std::nullopt, ada},
        {"/activateddevices", std::nullopt, true, std::nullopt, ada},
        {"/activateddevices", json(3), false, std::nullopt, std::nullopt},
        {"/user_email", json(nullptr), true, 3, std::nullopt},
        {"/user_email", std::nullopt, true, 3, std::nullopt},
        {"/user_email", json(5), false, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto result = decodeUser(changed(userDocument(), c.pointer, c.value));
        ASSERT_EQ(bool(result), c.decodes) << c.pointer << " " << (c.value ? c.value->dump() : "-");
        // For a failed decoding the last two columns of the row have no meaning.
        if (!result) continue;
        EXPECT_EQ(result.value->activatedDevices, c.devices) << c.pointer;
        EXPECT_EQ(result.value->email, c.email) << c.pointer;
    }
}

TEST(User, FlagsAreIntegersTrueExactlyWhenOne) {
    using Read = bool (*)(const User &);
    const Read active = [](const User &u) { return u.active; };
    const Read subscriptionActive = [](const User &u) { return u.subscription.active; };
    const Read free = [](const User &u) { return u.isFree(); };
    // Reads the first feature, so the fixture must keep at least one in the plan.
    const Read enabled = [](const User &u) {
        return u.subscription.product.plan.features[0].isEnabled;
    };
    const Read visible = [](const User &u) {
        return u.subscription.product.plan.features[0].isVisible;
    };
    struct Case {
        const char *pointer;
        json value;
        bool decodes;
        Read read;
        bool expected;
    };
    // A 2 is accepted but counts as false, because the flag is compared with 1 and not with 0.
    // JSON true and the text "1" are not integers and fail the user, unlike the recurring field of
    // a product, which accepts both.
    const Case cases[] = {
        {"/active", 1, true, active, true},
        {"/active", 0, true, active, false},
        {"/active", 2, true, active, false},
        {"/active", true, false, active, false},
        {"/active", "1", false, active, false},
        {"/subscription/active", 0, true, subscriptionActive, false},
        {"/subscription/product/plan/free", 1, true, free, true},
        {"/subscription/product/plan/features/0/enabled", 0, true, enabled, false},
        {"/subscription/product/plan/features/0/visible", 0, true, visible, false},
        {"/subscription/product/plan/features/0/visible", "1", false, visible, false},
    };
    for (const auto &c : cases) {
        const auto result = decodeUser(changed(userDocument(), c.pointer, c.value));
        ASSERT_EQ(bool(result), c.decodes) << c.pointer << " " << c.value.dump();
        if (result) {
            EXPECT_EQ(c.read(*result.value), c.expected) << c.pointer << " " << c.value.dump();
        }
    }
}

TEST(User, AnUnreadableLocationIsDroppedNotFatal) {
    struct Case {
        const char *pointer;
        std::optional<json> value;
        bool hasLocation;
    };
    // A coordinate given as text, a missing country name or a numeric city makes the location
    // unreadable, and it is dropped as a whole. The city may be missing without that effect, as
    // the last row shows. A status is stricter: there a broken location fails the answer.
    const Case cases[] = {
        {"/location/latitude", json("52.5"), false}, {"/location/countryname", std::nullopt, false},
        {"/location/city", json(5), false},          {"/location", json("DE"), false},
        {"/location", json(nullptr), false},         {"/location", std::nullopt, false},
        {"/location/city", std::nullopt, true},
    };
    for (const auto &c : cases) {
        const auto result = decodeUser(changed(userDocument(), c.pointer, c.value));
        ASSERT_TRUE(result) << c.pointer;
        EXPECT_EQ(result.value->location.has_value(), c.hasLocation) << c.pointer;
    }
    // Address, country name and country code are enough. City and coordinates are left out here
    // and must equal the defaults of the shorter constructor.
    const auto bare = decodeUser(changed(userDocument(), "/location",
                                         json::parse(R"({"ip": "1.2.3.4", "countryname": "France",
                                                    "countrycode": "FR"})")));
    ASSERT_TRUE(bare && bare.value->location);
    EXPECT_EQ(*bare.value->location, Location("1.2.3.4", "France", "FR"));
}

TEST(User, RequiredFieldsAnywhereFailTheWholeUser) {
    // The pointers reach from the top level down to a single feature, so the failure has to travel
    // up through each enclosing record. Each pointer must name a key that the fixture holds, since
    // removing an absent key would change nothing.
    for (const char *pointer :
         {"/id", "/user_name", "/active", "/subscription", "/subscription/active",
          "/subscription/days_left", "/subscription/product",
          "/subscription/product/displayname_localization",
          "/subscription/product/displayname_localization/strings",
          "/subscription/product/displayname_localization/default_string",
          "/subscription/product/plan", "/subscription/product/plan/id",
          "/subscription/product/plan/features", "/subscription/product/plan/features_ids",
          "/subscription/product/plan/max_devices", "/subscription/product/plan/free",
          "/subscription/product/plan/features/0/internal_name"}) {
        EXPECT_FALSE(decodeUser(changed(userDocument(), pointer, std::nullopt))) << pointer;
        // Null is tested apart from a missing key, because a decoder can treat the two
        // differently; for these fields both must fail.
        EXPECT_FALSE(decodeUser(changed(userDocument(), pointer, json(nullptr)))) << pointer;
    }
    // Here the keys are present with the wrong type. A single bad element is enough: the "2" in
    // the identifier list, the bare 1 among the features, or the number as a translation. No text
    // is turned into a number for the user identifier, and 10.5 is not rounded.
    for (const auto &[pointer, value] : std::vector<std::pair<const char *, json>>{
             {"/id", "1042"},
             {"/id", 10.5},
             {"/user_name", 7},
             {"/subscription/product/plan/features_ids", json::parse(R"([1, "2"])")},
             {"/subscription/product/plan/features", json::parse(R"([1])")},
             {"/subscription/product/displayname_localization/strings",
              json::parse(R"({"de": 1})")},
         }) {
        EXPECT_FALSE(decodeUser(changed(userDocument(), pointer, value)))
            << pointer << " " << value.dump();
    }
}

TEST(Subscription, DatesAndBillingNeverFail) {
    // The two result columns are checked on each row, so a bad date must leave the billing
    // identifier at 42, and a bad billing record must leave the end date as it was.
    struct Case {
        const char *pointer;
        std::optional<json> value;
        std::optional<QDateTime> ends;
        std::optional<qint64> lastBilling;
    };
    const auto end = utcDate(2020, 1, 31, 23, 59, 59);
    // The accepted form is a date and a time parted by a space. A date alone, the ISO form with T
    // and Z, and a day-first date give no end date. Neither does 1580515199, although as Unix
    // seconds it is the very same moment. The billing identifier must be a whole JSON number, so
    // "42" and 4.5 are dropped.
    const Case cases[] = {
        {"/subscription/enddate", json("2020-01-31"), std::nullopt, 42},
        {"/subscription/enddate", json("2020-01-31T23:59:59Z"), std::nullopt, 42},
        {"/subscription/enddate", json("31.01.2020"), std::nullopt, 42},
        {"/subscription/enddate", json(1580515199), std::nullopt, 42},
        {"/subscription/enddate", std::nullopt, std::nullopt, 42},
        {"/subscription/last_billing/id", json("42"), end, std::nullopt},
        {"/subscription/last_billing/id", json(4.5), end, std::nullopt},
        {"/subscription/last_billing", json(nullptr), end, std::nullopt},
        {"/subscription/last_billing", json::parse("[42]"), end, std::nullopt},
        {"/subscription/last_billing", std::nullopt, end, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto result = decodeUser(changed(userDocument(), c.pointer, c.value));
        ASSERT_TRUE(result) << c.pointer;
        EXPECT_EQ(result.value->subscription.ends, c.ends) << c.pointer;
        EXPECT_EQ(result.value->subscription.lastBillingId, c.lastBilling) << c.pointer;
    }

    auto document = userDocument();
    // Uses the accepted date form, so the cancellation date is read and marks the subscription as
    // canceled.
    document["subscription"]["canceldate"] = "2019-12-01 10:00:00";
    EXPECT_TRUE(decodeUser(document).value->subscription.isCanceled());
    // An unreadable date counts as no date, so the subscription is reported as not canceled
    // although the key is present.
    document["subscription"]["canceldate"] = "soon";
    EXPECT_FALSE(decodeUser(document).value->subscription.isCanceled());
}

TEST(Product, LenientFieldsFallBack) {
    struct Case {
        const char *pointer;
        std::optional<json> value;
        qint64 id;
        std::optional<bool> recurring;
        std::optional<qint64> months;
    };
    // An unusable identifier becomes 0, while an unusable month count becomes empty. For
    // recurring, true, "1" and "true" mean yes, and other values that are present, such as "yes",
    // mean no. A missing key is kept apart from no and gives an empty optional.
    const Case cases[] = {
        {"/subscription/product/id", json(7), 7, true, 12},
        {"/subscription/product/id", json("x"), 0, true, 12},
        {"/subscription/product/id", json(nullptr), 0, true, 12},
        {"/subscription/product/id", std::nullopt, 0, true, 12},
        {"/subscription/product/recurring", json(true), 7, true, 12},
        {"/subscription/product/recurring", json("1"), 7, true, 12},
        {"/subscription/product/recurring", json("true"), 7, true, 12},
        {"/subscription/product/recurring", json(false), 7, false, 12},
        {"/subscription/product/recurring", json(0), 7, false, 12},
        {"/subscription/product/recurring", json("yes"), 7, false, 12},
        {"/subscription/product/recurring", json("false"), 7, false, 12},
        {"/subscription/product/recurring", std::nullopt, 7, std::nullopt, 12},
        {"/subscription/product/months", json(12), 7, true, 12},
        {"/subscription/product/months", json("twelve"), 7, true, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto result = decodeUser(changed(userDocument(), c.pointer, c.value));
        ASSERT_TRUE(result) << c.pointer;
        // The reference points into the result, which stays alive until the end of the loop body.
        const Product &product = result.value->subscription.product;
        EXPECT_EQ(product.id, c.id) << c.pointer;
        EXPECT_EQ(product.isRecurring, c.recurring) << c.pointer;
        EXPECT_EQ(product.months, c.months) << c.pointer;
    }
}

TEST(Subscription, HasFeatureLooksForTheRawValueAnywhere) {
    Subscription subscription;
    // An empty subscription has no identifiers in its plan, so the search finds nothing and
    // returns false.
    EXPECT_FALSE(subscription.hasFeature(FeatureId::lockClient));
    // The match, 35, stands in the middle, so looking at just the first or last entry would not
    // pass. 99 is an extra number that must not disturb the search. The list of feature records
    // stays empty, which shows that the search goes by the identifiers alone.
    subscription.product.plan.featureIds = {1, 35, 99};
    EXPECT_TRUE(subscription.hasFeature(FeatureId::checkBannerBeforeConnect));
    EXPECT_FALSE(subscription.hasFeature(FeatureId::lockClient));
    EXPECT_EQ(featureIdFromRawValue(23), FeatureId::lockClient);
    // A number without a named feature gives an empty optional, so callers must be ready for
    // identifiers they do not know.
    EXPECT_EQ(featureIdFromRawValue(24), std::nullopt);
}
