/*
 * Checks what a sign-in does with a long list of favourites from the service. The test builds the
 * reply and the expected names side by side, starts the delegate on the DelegateBench, and
 * compares the stored list as well as the number of times it was written.
 */
#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "support/DelegateBench.h"

namespace {

class DefaultFavoritesTest : public ::testing::Test, protected DelegateBench {
protected:
    void SetUp() override { ASSERT_TRUE(setUpBench()); }
    void TearDown() override { tearDownBench(); }
};

// The service's favourites reach an empty list at sign-in as one stored list: in the reply's
// order, each repeat left out, however long the reply.
TEST_F(DefaultFavoritesTest, TheSignInStoresTheServicesFavouritesOnce) {
    nlohmann::json favorites = nlohmann::json::array();
    QStringList expected;
    for (int i = 0; i < 400; ++i) {
        const std::string name = "srv-" + std::to_string(i);
        // The address repeats after 250 servers while id and name don't, so servers sharing an
        // address must all be kept.
        favorites.push_back({{"server_id", 1000 + i},
                             {"ip", "198.51.100." + std::to_string(i % 250)},
                             {"countryCode", "DE"},
                             {"name", name},
                             {"type", 0}});
        expected << QString::fromStdString(name);
        // Every tenth server comes twice, and a country now and then.
        if (i % 10 == 0) favorites.push_back(favorites.back());
        if (i % 100 == 0) {
            // The country comes four times, at 0, 100, 200 and 300, but is expected once, right
            // after srv-0. The reply thus has 444 entries and the expected list 401.
            favorites.push_back({{"server_id", 0}, {"countryCode", "NL"}, {"type", 1}});
            if (i == 0) expected << "NL";
        }
    }
    service.v1().favorites = favorites;

    int writes = 0;
    // Serves as the connection's context: destroying it ends the counting. It is connected before
    // the start so that the sign-in's write is heard.
    auto hearing = std::make_unique<QObject>();
    QObject::connect(settings.get(), &Settings::preferenceChanged, hearing.get(),
                     [&](UserDefaultKeys key) { writes += key == UserDefaultKeys::favorites; });
    StoredSession::storeInKeychain();
    startApp(quietServices());
    ASSERT_TRUE(waitFor([&] { return !settings->internalFavorites().empty(); }));
    // The wait above ends at the first stored favourite; this lets further writes happen, so they
    // would be counted.
    settle();
    hearing.reset();

    QStringList names;
    for (const UILocation &location : settings->internalFavorites()) {
        names << (location.kind == LocationType::country ? location.countryCode : location.name)
                     .value_or(QString());
    }
    EXPECT_EQ(names, expected);
    EXPECT_EQ(writes, 1) << "the whole reply is stored once";
    ASSERT_TRUE(settings->loadFavorites());
    EXPECT_EQ(settings->loadFavorites()->size(), size_t(expected.size()));
}

}  // namespace
