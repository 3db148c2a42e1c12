/*
 * Checks which hosts SystemReachability counts as loopback, and therefore reachable, and how the
 * shared Reachability can be swapped for a FixedReachability and put back.
 */
#include <gtest/gtest.h>

#include "platform/http/Reachability.h"
#include "platform/http/SystemReachability.h"

TEST(Reachability, LoopbackHostsAreAlwaysReachable) {
    SystemReachability system;
    for (const char *url : {"https://localhost:8443/mv/status", "https://127.0.0.1:1/x",
                            "https://[::1]:443/mv", "https://api.localhost/mv"}) {
        EXPECT_TRUE(system.isReachable(QUrl(url))) << url;
    }
    EXPECT_TRUE(SystemReachability::isLoopbackHost("127.8.0.1"));
    EXPECT_FALSE(SystemReachability::isLoopbackHost("185.94.48.10"));
    EXPECT_FALSE(SystemReachability::isLoopbackHost("localhost.example.com"));
}

TEST(Reachability, SharedInstanceCanBeReplacedAndRestored) {
    FixedReachability offline(false);
    Reachability::setShared(&offline);
    EXPECT_FALSE(Reachability::shared().isReachable(QUrl("https://localhost/")));
    offline.setReachable(true);
    EXPECT_TRUE(Reachability::shared().isReachable(QUrl("https://localhost/")));
    // Null brings the default back. It has to happen before the test ends, since the shared
    // instance is a local of this function.
    Reachability::setShared(nullptr);
    EXPECT_TRUE(Reachability::shared().isReachable(QUrl("https://localhost/")));
}
