/*
 * Pins the words and numbers that usage tracking makes of enums, feature ids, dates, durations and
 * locations, and the reading of stored text back into enums. Several tests are tables of input and
 * expected result walked by one loop, so a new case is one more row. The expectations compare
 * whole strings, so odd spellings and letter case are part of what is fixed. Just the test of the
 * stored feature set needs a UserDefaults, which it keeps in a temporary folder.
 */
#include <gtest/gtest.h>

#include "app/core/location/UILocation.h"
#include "app/tracking/TrackingDefaults.h"
#include "app/tracking/TrackingGroups.h"
#include "app/tracking/TrackingProperty.h"
#include "app/tracking/TrackingVocabulary.h"
#include "app/tracking/UsageAnalytics.h"
#include "platform/defaults/UserDefaults.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

// The two names of a property are independent: appBuildNumber is "$app_build_number" in one form
// and "build_number" in the other, so neither can be computed from the other.
TEST(TrackingProperty, NamesAreTheServicesOwn) {
    struct Case {
        TrackingProperty property;
        const char *display;
        // Null marks a property that has no snake-case name.
        const char *snakeCase;
    };
    const Case cases[] = {
        {TrackingProperty::apiVersion, "API Version", "api_version"},
        {TrackingProperty::appBuildNumber, "$app_build_number", "build_number"},
        {TrackingProperty::country, "mp_country_code", "country"},
        {TrackingProperty::affiliateId, "Affiliate ID", "affiliate"},
        {TrackingProperty::initialConversionPoint, "Initial conversion point",
         "initial_conversionpoint"},
        {TrackingProperty::succesfullConnections, "Succesfull connections",
         "succesfull_connections"},
        {TrackingProperty::featuresEnabled, "Features enabled", nullptr},
        {TrackingProperty::lastSeen, "Last Seen", nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(displayName(c.property), c.display);
        // The null pointer is turned into nullopt by hand, since an optional built from it would
        // hold a null QString and count as present.
        EXPECT_EQ(snakeCaseName(c.property),
                  c.snakeCase ? std::optional<QString>(c.snakeCase) : std::nullopt);
    }
    // Casting the index to the enum relies on enumerators that run from 0 without gaps. The count
    // covers the properties the table leaves out: one that gains or loses its snake-case name
    // changes the total.
    int withoutSnakeCase = 0;
    for (int i = 0; i < trackingPropertyCount; ++i) {
        withoutSnakeCase += !snakeCaseName(TrackingProperty(i));
    }
    EXPECT_EQ(withoutSnakeCase, 4);

    EXPECT_EQ(displayName(CustomTrackingProperty::clickSource), "Object");
    EXPECT_EQ(displayName(CustomTrackingProperty::failReason), "Reason");
    EXPECT_EQ(displayName(CustomTrackingProperty::serverFullService), "Streaming service");
    // Names are gathered in enumerator order, so the expected list fixes that order as well as the
    // three texts.
    QStringList snakeCased;
    for (int i = 0; i < customTrackingPropertyCount; ++i) {
        if (const auto name = snakeCaseName(CustomTrackingProperty(i))) snakeCased << *name;
    }
    EXPECT_EQ(snakeCased,
              (QStringList{"vpn_protocol_selected", "vpn_protocol_used", "rating_stars"}));
}

// Turns each of the first count values into text and back. Two values with the same text would
// fail here, because the text can read back as one of them at most. The caller passes the count,
// so a value added at the end of an enum stays untested until its number is raised.
template <class Vocabulary>
void roundTrips(int count) {
    for (int i = 0; i < count; ++i) {
        const auto value = Vocabulary(i);
        EXPECT_EQ(fromRawValue<Vocabulary>(rawValue(value)), value)
            << rawValue(value).toStdString();
    }
}

TEST(TrackingVocabulary, RawValuesReadBackExactlyAndOnlyExactly) {
    roundTrips<ConnectionSource>(9);
    roundTrips<ConnectionType>(5);
    roundTrips<ObjectClickedSource>(17);
    roundTrips<SignupFailReason>(7);
    roundTrips<UiMode>(3);
    roundTrips<SelectedProtection>(5);
    roundTrips<TrackingFeature>(2);
    roundTrips<ConnectionFeatures>(6);
    roundTrips<ConversionPoint>(3);
    EXPECT_EQ(rawValue(ConnectionSource::favourities), "favourities");
    EXPECT_EQ(rawValue(ConnectionType::dedicatedIP), "dedicated-IP");
    EXPECT_EQ(rawValue(ObjectClickedSource::expandButton), "Yellow expand button");
    EXPECT_EQ(rawValue(SignupFailReason::termsNotAccepted), "Terms & Conditions Not Accepted");
    EXPECT_FALSE(fromRawValue<ConnectionSource>("Autostart"));
    // Case matters: "Ad-Blocker" names a feature, this spelling does not.
    EXPECT_FALSE(fromRawValue<ConnectionFeatures>("ad-blocker"));
}

TEST(TrackingVocabulary, FeaturesOfTheServicesIdentifiers) {
    using F = ConnectionFeatures;
    struct Case {
        std::vector<qint64> ids;
        ConnectionFeatureSet expected;
    };
    // Ids that name no feature are dropped and repeated ones merge. The value none appears when
    // nothing is left: {3, 4, 42} loses 42 and keeps two features, while {5, 6, 7, 9, 0, -1} loses
    // all six.
    const Case cases[] = {
        {{}, {F::none}},
        {{5, 6, 7, 9, 0, -1}, {F::none}},
        {{1, 1}, {F::adBlocker}},
        {{8, 2}, {F::httpsEverywhere, F::antiMalware}},
        {{3, 4, 42}, {F::compressor, F::antiTracking}},
    };
    for (const Case &c : cases) EXPECT_EQ(featuresFromFeatureIds(c.ids), c.expected);
    // An empty set and a set holding none are different inputs with different texts.
    EXPECT_EQ(trackingText({}), "");
    EXPECT_EQ(trackingText({F::none}), "null");
    // The order in which the set yields its members is left open, so both orders pass.
    const QString two = trackingText({F::adBlocker, F::compressor});
    EXPECT_TRUE(two == "Ad-Blocker, Compressor" || two == "Compressor, Ad-Blocker")
        << two.toStdString();
}

TEST(TrackingVocabulary, TheStoredFeatureSetReadsBackOrFallsBackToNone) {
    using F = ConnectionFeatures;
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath("settings.plist"));
    EXPECT_EQ(TrackingDefaults::enabledFeatures(defaults), ConnectionFeatureSet{F::none});
    struct Case {
        QVariant stored;
        ConnectionFeatureSet expected;
    };
    // An unknown word is skipped, but one element that is not a string voids the whole list, as
    // does a value that is no list. An empty list is a valid stored value and stays an empty set.
    const Case cases[] = {
        {QVariantList{"Ad-Blocker", "Turbo"}, {F::adBlocker}},
        {QVariantList{qint64(1), "Ad-Blocker"}, {F::none}},
        {QVariantList{}, {}},
        {QVariant("Ad-Blocker"), {F::none}},
        {QVariantList{"null"}, {F::none}},
    };
    for (const Case &c : cases) {
        defaults.set(c.stored, "featuresEnabled");
        EXPECT_EQ(TrackingDefaults::enabledFeatures(defaults), c.expected);
    }
    // The value none is written as the one word "null", not as an empty list, which would read
    // back as an empty set.
    TrackingDefaults::setEnabledFeatures(defaults, {F::none});
    EXPECT_EQ(defaults.arrayForKey("featuresEnabled"), QVariantList{"null"});

    defaults.set(qint64(3), "totalSecureHotspotsProtected");
    defaults.set(qint64(4), "totalUnsecureHotspotsProtected");
    TrackingDefaults::removeObsoleteHotspotCounters(defaults);
    EXPECT_FALSE(defaults.objectForKey("totalSecureHotspotsProtected").isValid());
    EXPECT_FALSE(defaults.objectForKey("totalUnsecureHotspotsProtected").isValid());
}

TEST(TrackingVocabulary, DateTextIsUtcGregorianWithAsciiDigitsWhateverTheLocale) {
    const QDateTime instant(QDate(2019, 3, 4), QTime(5, 6, 7, 900), QTimeZone::utc());
    // A default-constructed QLocale takes the current default, which is process-wide and must be
    // put back for the tests that follow.
    const QLocale saved;
    for (const char *locale : {"en_US", "ar_EG", "th_TH", "fa_IR", "ja_JP"}) {
        QLocale::setDefault(QLocale(locale));
        // The 900 ms are cut off, not rounded up to second 8.
        EXPECT_EQ(trackingDateString(instant), "2019-03-04T05:06:07") << locale;
        // The same instant reads 14:06:07 in Tokyo, so this passes only if the text is made from
        // UTC.
        EXPECT_EQ(trackingDateString(instant.toTimeZone(QTimeZone("Asia/Tokyo"))),
                  "2019-03-04T05:06:07")
            << locale;
    }
    QLocale::setDefault(saved);
}

// 2.5 s gives 3 and -2.5 s gives -3, so the sign does not change the size of the result. A missing
// date on either side gives -1.
TEST(TrackingVocabulary, DurationsRoundHalfAwayFromZero) {
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0), QTimeZone::utc());
    EXPECT_EQ(trackingDuration(start, start.addMSecs(2500)), 3);
    EXPECT_EQ(trackingDuration(start, start.addMSecs(1400)), 1);
    EXPECT_EQ(trackingDuration(start.addMSecs(2500), start), -3);
    EXPECT_EQ(trackingDuration(std::nullopt, start), -1);
    EXPECT_EQ(trackingDuration(start, std::nullopt), -1);
}

}  // namespace

namespace {

TEST(TrackingVocabulary, ALocationCountsAsTheConnectionTypeOfItsKind) {
    struct Case {
        UILocation location;
        ConnectionType expected;
    };
    // The category decides only for some kinds: a country becomes a service when it is for
    // streaming, but stays a country when it is for downloading. A location with nothing set
    // counts as automatic.
    const Case cases[] = {
        {UILocation{.kind = LocationType::smart, .category = LocationCategory::smart},
         ConnectionType::automatic},
        {UILocation{}, ConnectionType::automatic},
        {UILocation{.kind = LocationType::server, .category = LocationCategory::general},
         ConnectionType::specificServer},
        {UILocation{.kind = LocationType::country, .category = LocationCategory::streaming},
         ConnectionType::specificService},
        {UILocation{.kind = LocationType::country, .category = LocationCategory::downloading},
         ConnectionType::specificCountry},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(UsageAnalytics::connectionType(c.location), c.expected)
            << rawValue(c.expected).toStdString();
    }
}

}  // namespace
