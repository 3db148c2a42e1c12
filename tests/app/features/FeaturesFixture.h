#pragma once

// The real application delegate signed in to the fake service with a stored token, over
// settings in a private folder and the simulated tunnel.

#include "support/DelegateBench.h"

#include <gtest/gtest.h>

class FeaturesFixture : public ::testing::Test, protected DelegateBench {
protected:
    void SetUp() override { ASSERT_TRUE(setUpBench()); }
    void TearDown() override { tearDownBench(); }

    // Launches signed in with the stored token and waits for the account.
    void launch() {
        StoredSession::storeInKeychain();
        startApp(quietServices());
        ASSERT_TRUE(waitFor([&] { return signedIn(); }));
        settle();
    }
};
