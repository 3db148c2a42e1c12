/*
 * Stands in for the updater in tests: the setters keep the last value given, the two kinds of
 * check raise separate counters, and the test reads the public fields afterwards.
 */
#pragma once

#include "platform/updater/Updater.h"

// An updater that only counts what it is asked, for tests of its callers.
class RecordingUpdater final : public Updater {
public:
    void setFeedUrl(const std::optional<QUrl> &url) override { feedUrl = url; }
    // Kept but not called here; a test that wants its result calls feedUrlProvider itself.
    void setFeedUrlProvider(FeedUrlProvider provider) override {
        feedUrlProvider = std::move(provider);
    }
    void setAutomaticallyChecksForUpdates(bool automatically) override {
        automatic = automatically;
    }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void checkForUpdates() override { ++userChecks; }
    void checkForUpdatesInBackground() override { ++backgroundChecks; }

    std::optional<QUrl> feedUrl;
    FeedUrlProvider feedUrlProvider;
    bool automatic = false;
    int userChecks = 0;
    int backgroundChecks = 0;
};
