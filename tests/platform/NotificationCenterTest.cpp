/*
 * Checks how a NotificationCenter hands a posted Notification to its observers: inside post
 * itself, matched by name and optional object, and in a settled way when the list changes halfway
 * through. Lambdas count or record deliveries in locals, so expectations follow post directly,
 * with no event loop to run.
 */
#include <gtest/gtest.h>

#include "platform/runtime/NotificationCenter.h"

#include <vector>

TEST(NotificationCenter, DeliversSynchronouslyInRegistrationOrderByName) {
    NotificationCenter center;
    std::vector<std::string> got;
    center.addObserver("A", [&](const Notification &) { got.push_back("first"); });
    center.addObserver("B", [&](const Notification &) { got.push_back("other name"); });
    center.addObserver("A", [&](const Notification &n) {
        got.push_back("second:" + n.userInfo.value("k").toString().toStdString());
    });
    center.post("A", {}, {{"k", "v"}});
    EXPECT_EQ(got, std::vector<std::string>({"first", "second:v"}));
}

TEST(NotificationCenter, ObserverWithAnObjectReceivesOnlyThatObject) {
    NotificationCenter center;
    int any = 0, mine = 0;
    center.addObserver("N", [&](const Notification &) { ++any; });
    // The two QVariant(7) are built separately, so the filter goes by equality.
    center.addObserver(
        "N", [&](const Notification &) { ++mine; }, QVariant(7));
    center.post("N", QVariant(7));
    center.post("N", QVariant(8));
    center.post("N");
    EXPECT_EQ(any, 3);
    EXPECT_EQ(mine, 1);
}

TEST(NotificationCenter, RemovedObserversStopReceivingEvenDuringADelivery) {
    NotificationCenter center;
    int second = 0;
    NotificationCenter::ObserverId secondId = 0;
    // Captured by reference because the id is assigned on the next line, before the first post
    // reads it.
    center.addObserver("N", [&](const Notification &) { center.removeObserver(secondId); });
    secondId = center.addObserver("N", [&](const Notification &) { ++second; });
    center.post("N");
    center.post("N");
    EXPECT_EQ(second, 0);
    EXPECT_EQ(center.observerCount(), 1u);
}

TEST(NotificationCenter, ObserverAddedDuringADeliveryWaitsForTheNextPost) {
    NotificationCenter center;
    int late = 0;
    center.addObserver("N", [&](const Notification &) {
        // The second post adds another observer too, as late is still 0 when this runs; that one
        // also waits, so late ends at 1, not 2.
        if (late == 0) center.addObserver("N", [&](const Notification &) { ++late; });
    });
    center.post("N");
    EXPECT_EQ(late, 0);
    center.post("N");
    EXPECT_EQ(late, 1);
}

TEST(NotificationCenter, DefaultCenterIsOnePerProcess) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}
