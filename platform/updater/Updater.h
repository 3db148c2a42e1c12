#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// The software updater: it reads the update feed, compares the newest version there with the
// running one and announces a newer one with a link to its download page. It never downloads
// or runs anything. The system's code receives it by constructor.
class Updater {
public:
    // The feed to read at the next check; none uses the regular feed.
    using FeedUrlProvider = std::function<std::optional<QString>()>;

    virtual ~Updater() = default;

    // An explicit feed overrides the provider and the regular feed; none removes it.
    virtual void setFeedUrl(const std::optional<QUrl> &url) = 0;
    virtual void setFeedUrlProvider(FeedUrlProvider provider) = 0;
    // Whether background checks run; the user's own check always runs.
    virtual void setAutomaticallyChecksForUpdates(bool automatically) = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    // The user asked: the outcome is announced whatever it is (newer version, up to date,
    // failure).
    virtual void checkForUpdates() = 0;
    // Only a newer version is announced; nothing happens while automatic checks are off.
    virtual void checkForUpdatesInBackground() = 0;
};
