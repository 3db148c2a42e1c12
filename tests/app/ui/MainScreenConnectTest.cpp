// The main screen through a real connect: the switch pressed on the screen, the delegate asking
// the fake service for the candidates, the probes answered by a simulated network and the
// tunnel played by the simulated system VPN. What the screen shows is what that path left.

#include "MainScreenBench.h"
#include "app/ui/controls/LocationChooser.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QToolButton>

namespace {

class MainScreenConnect : public ::testing::Test, protected MainScreenBench {
protected:
    void SetUp() override { setUpMainScreen(); }
    void TearDown() override { tearDownMainScreen(); }
};

TEST_F(MainScreenConnect, TheConnectedBoxShowsWhereTheTunnelLeads) {
    struct Case {
        const char *what;
        std::optional<UILocation> chosen;
        QString text;
        bool starShown;
    };
    const Case cases[] = {
        // The fake service's three emptiest servers; only Berlin answers the probe.
        {"the best location", std::nullopt, "Germany\nBerlin\n198.51.100.31", false},
        {"a chosen server", frankfurtServer(), "Germany\n10.9.0.7", true},
    };
    network.answer("198.51.100.31", 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        settings->setSelectedLocation(c.chosen.value_or(bestLocation()));
        if (c.chosen) settings->addFavorite(*c.chosen);
        launch();
        pressSwitch();
        ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::connected; }));
        settle();

        MainViewController &shown = *screen();
        EXPECT_TRUE(shown.locationContainer()->isVisible());
        EXPECT_EQ(shown.currentLocationTitleLabel()->text(), "Connected to:");
        EXPECT_EQ(shown.currentLocationLabel()->text(), c.text);
        EXPECT_FALSE(shown.currentLocationFlagImage()->pixmap().isNull());
        EXPECT_EQ(shown.currentLocationFavoriteButton()->isVisible(), c.starShown);
        EXPECT_EQ(shown.currentLocationFavoriteButton()->isChecked(), c.starShown);

        app->performDisconnect();
        ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::disconnected; }));
        container.reset();
        resetApp();
    }
}

TEST_F(MainScreenConnect, NothingAnimatesOrCountsWhileThePopoverIsClosed) {
    network.answer("198.51.100.31", 0);
    launch();
    pressSwitch();
    ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::connected; }));
    settle();
    MainViewController &shown = *screen();
    const ConnectionSwitch &button = *shown.connectionSwitch();
    ASSERT_TRUE(button.runningAnimationKeys().contains("pulsator"));
    ASSERT_TRUE(shown.isProtectedTimeCounting());

    // The popover closes: its content hides, as the popover's window hides it.
    container->hide();
    const QString timeWhenClosed = shown.protectionTime()->text();
    // Long enough for the connected time to pass a second.
    QTest::qWait(1300);
    EXPECT_FALSE(button.runningAnimationKeys().contains("pulsator"));
    EXPECT_TRUE(button.runningAnimationKeys().isEmpty());
    EXPECT_FALSE(shown.isProtectedTimeCounting());
    EXPECT_EQ(shown.protectionTime()->text(), timeWhenClosed);

    // Opened again, the rings pulse and the time counts on from the connected date.
    const auto elapsed = [&] {
        return protectedTimeText(app->connectedDate()->secsTo(QDateTime::currentDateTimeUtc()));
    };
    const QString earliest = elapsed();
    container->show();
    const QString latest = elapsed();
    // The popover may put a new screen in place of the old one: what shows is what counts.
    ASSERT_NE(screen(), nullptr);
    const MainViewController &reopened = *screen();
    EXPECT_EQ(reopened.connectionSwitch()->runningAnimationKeys(), QStringList({"pulsator"}));
    EXPECT_TRUE(reopened.isProtectedTimeCounting());
    const QString time = reopened.protectionTime()->text();
    EXPECT_TRUE(time == earliest || time == latest)
        << time.toStdString() << " after " << earliest.toStdString();
    EXPECT_NE(time, timeWhenClosed);

    app->performDisconnect();
    ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::disconnected; }));
}

TEST_F(MainScreenConnect, EveryLineOfAFailedConnectsErrorIsShown) {
    // The best location's candidates, as charon can't be reached: the one that answers the
    // probe and the others fail to start, the request ends with the tunnel stopped, and the
    // error says what to do.
    network.answer("198.51.100.31", 0);
    launch();
    vpn.setServiceAvailable(false);
    settle();
    app->setLastConnectionErrorMessage(std::nullopt);
    pressSwitch();
    ASSERT_TRUE(waitFor([&] { return app->lastConnectionErrorMessage().has_value(); }));
    settle();

    ASSERT_NE(screen(), nullptr) << screenName(*container->shownScreenKind()).toStdString();
    const QLabel &error = *screen()->protectionStatusDetail();
    EXPECT_EQ(error.text(), AppDelegate::charonUnreachableMessage());
    EXPECT_TRUE(error.isVisible());
    // Tall enough for every line the width wraps it into, and whole inside the screen.
    EXPECT_GE(error.height(), error.heightForWidth(error.width()));
    const QRect onScreen(error.mapTo(screen(), QPoint(0, 0)), error.size());
    EXPECT_TRUE(screen()->rect().contains(onScreen));
    // The switch gives way but stays above the location box.
    const ConnectionSwitch &button = *screen()->connectionSwitch();
    EXPECT_GE(button.y(), onScreen.bottom());
    EXPECT_GE(std::min(button.width(), button.height()), 140);
}

}  // namespace
