/*
 * Pins down constants, settings, environment values and text helpers, mostly through tables of
 * cases that name the failing row. The banner, filter, raw value and string checks only call
 * functions and compare results. The deployment settings test is the exception: it replaces the
 * shared settings, reads them back through MVConstants, and puts the saved copy back at the end.
 */
#include <gtest/gtest.h>

#include "app/core/support/AppEnvironment.h"
#include "app/core/support/MVConstants.h"
#include "app/core/support/StringHelpers.h"
#include "platform/bundle/DeploymentSettings.h"

TEST(MVConstants, BannerZonesByEnvironment) {
    struct Case {
        BannerZone zone;
        AppEnvironment environment;
        int identifier;
    };
    // A zone doesn't need a number of its own per environment: afterDisconnect gives 390 for both
    // dev and staging.
    const Case cases[] = {
        {BannerZone::startup, AppEnvironment::dev, 398},
        {BannerZone::startup, AppEnvironment::live, 400},
        {BannerZone::beforeConnect, AppEnvironment::beta, 394},
        {BannerZone::beforeConnect, AppEnvironment::staging, 393},
        {BannerZone::afterConnect, AppEnvironment::live, 389},
        {BannerZone::afterDisconnect, AppEnvironment::dev, 390},
        {BannerZone::afterDisconnect, AppEnvironment::staging, 390},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MVConstants::BannerID::identifier(c.zone, c.environment), c.identifier)
            << static_cast<int>(c.zone) << "/" << rawValue(c.environment);
    }
}

TEST(MVConstants, SettingsOfTheBuildComeFromTheDeploymentSettings) {
    // The shared settings are process-wide, so a copy is kept for the last line of the test. The
    // checks in between are EXPECTs, which don't leave the function, so that line is reached even
    // after a mismatch.
    const DeploymentSettings saved = DeploymentSettings::shared();
    DeploymentSettings settings;
    settings.oauthConsumerKey = "key";
    settings.analyticsTokenDevStaging = "devtoken";
    settings.updateHost = "updates.example.test";
    settings.helpDeskHost = "help.example.test";
    settings.apiHostStaging = "staging.example.test";
    // The stray spaces are deliberate: the list must come back trimmed, in the written order and
    // with both address families.
    settings.expectedApiAddresses = " 2001:db8::1, 2001:db8::2 ,192.0.2.7,192.0.2.8";
    DeploymentSettings::setShared(settings);

    EXPECT_EQ(MVConstants::consumerKey(), "key");
    EXPECT_EQ(MVConstants::analyticsTokenDev(), "devtoken");
    EXPECT_EQ(MVConstants::updateFeedUrl(), "https://updates.example.test/quorlin.xml");
    EXPECT_EQ(MVConstants::helpDeskUrl(), "https://help.example.test");
    EXPECT_EQ(MVConstants::expectedApiAddresses(),
              (QStringList{"2001:db8::1", "2001:db8::2", "192.0.2.7", "192.0.2.8"}));
    EXPECT_EQ(MVConstants::fallbackIpAddress(), "192.0.2.7");
    EXPECT_EQ(MVConstants::apiUrls().hostname(ApiEnvironment::staging), "staging.example.test");

    // With IPv6 entries alone there is no fallback, and callers get an empty string.
    settings.expectedApiAddresses = "2001:db8::1";
    DeploymentSettings::setShared(settings);
    EXPECT_EQ(MVConstants::fallbackIpAddress(), "");
    DeploymentSettings::setShared(saved);
}

TEST(MVConstants, FilterIdsInDeclarationOrder) {
    const FilterIds &ids = MVConstants::filterIds();
    EXPECT_EQ(ids, (FilterIds{51, 44, 45, 50, 46, 47, 48, 49, 52}));
    EXPECT_EQ(&ids, &MVConstants::filterIds()) << "built once";
}

TEST(AppEnvironment, RawValuesOutsideTheRangeGiveNothing) {
    EXPECT_EQ(appEnvironmentFromRawValue(0), AppEnvironment::dev);
    EXPECT_EQ(appEnvironmentFromRawValue(3), AppEnvironment::staging);
    // Valid raw values run from 0 to 3, so -1 and 4 are the nearest values outside on either side.
    for (const int raw : {-1, 4, 7}) EXPECT_EQ(appEnvironmentFromRawValue(raw), std::nullopt);
}

TEST(StringHelpers, TruncatesAtHeadMiddleOrTail) {
    struct Case {
        const char *text;
        int limit;
        TruncationPosition position;
        const char *leader;
        const char *expected;
    };
    // For middle, the limit includes the leader: limit 6 less three dots leaves three characters,
    // two for the head and one for the tail, giving "ab...h". For head and tail the leader comes
    // on top of the limit. A limit too small for the leader, or negative, leaves the leader alone.
    const Case cases[] = {
        {"abcdefgh", 5, TruncationPosition::middle, "...", "a...h"},
        {"abcdefgh", 6, TruncationPosition::middle, "...", "ab...h"},
        {"abcdefgh", 3, TruncationPosition::tail, "...", "abc..."},
        {"abcdefgh", 3, TruncationPosition::head, "...", "...fgh"},
        {"abcdefgh", 8, TruncationPosition::middle, "...", "abcdefgh"},
        {"abcdefgh", 2, TruncationPosition::middle, "...", "..."},
        {"abcdefgh", -1, TruncationPosition::tail, "…", "…"},
        {"a\u00e9\U0001F600b\u0301cd", 3, TruncationPosition::tail, "~", "a\u00e9\U0001F600~"},
        {"a\u00e9\U0001F600b\u0301cd", 2, TruncationPosition::head, "~", "~cd"},
        {"ab\U0001F600\U0001F600cd", 4, TruncationPosition::middle, "-", "ab-d"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(StringHelpers::truncated(QString::fromUtf8(c.text), c.limit, c.position,
                                           QString::fromUtf8(c.leader)),
                  QString::fromUtf8(c.expected))
            << c.text << " " << c.limit;
    }
    // Length counts what a reader sees as characters: a letter with its combining accent is one,
    // and so is an emoji that takes two UTF-16 units.
    EXPECT_EQ(StringHelpers::length(QString::fromUtf8("e\u0301\U0001F600")), 2);
}

TEST(StringHelpers, FloatValueReadsTheLeadingNumber) {
    struct Case {
        const char *text;
        float value;
    };
    // Parsing skips leading spaces and stops at the first character that can't continue the
    // number, so "7,5" gives 7 because a comma is no decimal point. Text without a leading number
    // gives 0 rather than an error.
    const Case cases[] = {{"3.5", 3.5f},     {"  -2.25kg", -2.25f}, {".5", 0.5f},
                          {"1e3x", 1000.0f}, {"abc", 0.0f},         {"", 0.0f},
                          {"7,5", 7.0f},     {"+4.", 4.0f}};
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(StringHelpers::floatValue(c.text), c.value) << c.text;
}
