// Renders the main screen in its states to PNG under the build folder (screenshots/), each
// reached as the program reaches it: the switch pressed, the delegate asking the fake service,
// the simulated tunnel connecting or failing. Nothing on the screen is set by hand. For eyes,
// not compared pixel by pixel.

#include "MainScreenBench.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/LocationChooser.h"
#include "support/Screenshots.h"

#include <QTest>

namespace {

// A server of a country with a long name, in a city with a long name.
const char *const longPlaceAddress = "198.51.100.77";

class MainScreenPictures : public ::testing::Test, protected MainScreenBench {
protected:
    static void SetUpTestSuite() { AppFonts::load(); }
    void SetUp() override {
        setUpMainScreen();
        service.v1().servers.push_back({{"id", 7701},
                                        {"name", "gs-gry-01"},
                                        {"ip", longPlaceAddress},
                                        {"countrycode", "GS"},
                                        {"city", "King Edward Point and Grytviken Harbour"},
                                        {"Max_Users", "100"},
                                        {"totalusers", 5},
                                        {"full", 0}});
        // Every server of the United States full: the service offers none of them.
        for (auto &server : service.v1().servers) {
            if (server.value("countrycode", "") == "US") server["full"] = 1;
        }
        for (const char *address : {"198.51.100.31", longPlaceAddress}) {
            network.answer(QString::fromLatin1(address), 0);
        }
    }
    void TearDown() override { tearDownMainScreen(); }

    // The switch as the user presses it, then the screen once the tunnel settled.
    void connectTo(const UILocation &location) {
        settings->setSelectedLocation(location);
        settle();
        pressSwitch();
        ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::connected; }));
        settle();
    }
    void disconnect() {
        pressSwitch();
        ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::disconnected; }));
        settle();
    }
    // The animations reach a visible frame: the rings show beyond the disc after three seconds.
    void save(const QString &name, int waitMs = 700) {
        QTest::qWait(waitMs);
        settle();
        saveScreenshot(*container, name);
    }
};

TEST_F(MainScreenPictures, MainScreenInEachState) {
    const UILocation frankfurt = frankfurtServer();
    const UILocation longPlace{.kind = LocationType::country,
                               .name = "South Georgia",
                               .countryCode = "GS",
                               .category = LocationCategory::general};
    const UILocation unitedStates{.kind = LocationType::country,
                                  .name = "United States",
                                  .countryCode = "US",
                                  .category = LocationCategory::general};
    for (const UILocation &favorite : {frankfurt, longPlace, unitedStates}) {
        settings->addFavorite(favorite);
    }
    launch();
    save("main_disconnected");

    // The tunnel that takes its time: the switch turns while it connects.
    vpn.setStartScript({{SystemVpnStatus::connecting, 0}, {SystemVpnStatus::connected, 3600}});
    settings->setSelectedLocation(bestLocation());
    settle();
    pressSwitch();
    ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::connecting; }));
    save("main_connecting");
    app->performDisconnect();
    ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::disconnected; }));
    vpn.setStartScript({{SystemVpnStatus::connecting, 0}, {SystemVpnStatus::connected, 0}});

    connectTo(bestLocation());
    save("main_connected_best_location", 3500);
    disconnect();

    connectTo(frankfurt);
    save("main_connected", 3500);
    disconnect();

    connectTo(longPlace);
    save("main_connected_long_name", 3500);
    disconnect();
    save("main_chooser_long_name");

    // The chosen country's servers are all full: the service has none to offer.
    settings->setSelectedLocation(unitedStates);
    settle();
    pressSwitch();
    ASSERT_TRUE(waitFor([&] { return app->lastConnectionErrorMessage().has_value(); }));
    save("main_server_full");
}

TEST_F(MainScreenPictures, MainScreenWithTheWholeError) {
    // Charon can't be reached: every candidate fails to start, and the error says what to do.
    launch();
    vpn.setServiceAvailable(false);
    settle();
    app->setLastConnectionErrorMessage(std::nullopt);
    pressSwitch();
    ASSERT_TRUE(waitFor([&] { return app->lastConnectionErrorMessage().has_value(); }));
    save("main_disconnected_error");
}

}  // namespace
