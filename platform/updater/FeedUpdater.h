#pragma once

#include "platform/updater/Updater.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class HttpClient;
class Scheduler;
class Timer;

// A newer version the feed offers.
struct AvailableUpdate {
    QString version;
    QString title;
    // Always https.
    QUrl downloadPage;
    bool operator==(const AvailableUpdate &) const = default;
};

// Tells the user what a check found.
class UpdateAnnouncer {
public:
    virtual ~UpdateAnnouncer() = default;
    virtual void updateAvailable(const AvailableUpdate &update) = 0;
    virtual void upToDate(const QString &version) = 0;
    virtual void checkFailed(const QString &reason) = 0;
};

// The updater over the project's HTTP client. The feed is RSS: each <item> names a <version>
// (dotted numbers) and its download page in <link>. Items whose link is no https address or
// whose version can't be read are skipped. The feed comes from outside, so its fields are
// bounded: a version longer than `maxVersionLength` or a link longer than `maxLinkLength`
// can't be read, and a title is cut to `maxTitleLength`.
//
// While automatic checks are on, the feed is read in the background once a day.
//
// A feed larger than `maxFeedBytes` is not read at all; one within it is read on a thread of
// its own (a BackgroundQueue), its newest item handed back on the main queue, so that the
// main thread never waits on a long feed. The announcer hears nothing from a check that ends
// after this updater has gone.
class FeedUpdater final : public Updater {
public:
    static constexpr double automaticCheckInterval = 24 * 60 * 60;
    // Many times what a feed of every release with its notes takes.
    static constexpr qint64 maxFeedBytes = 2 * 1024 * 1024;
    static constexpr qsizetype maxVersionLength = 64;
    static constexpr qsizetype maxLinkLength = 2048;
    static constexpr qsizetype maxTitleLength = 256;

    // Null client or scheduler: the process's shared one.
    FeedUpdater(QUrl regularFeed, QString currentVersion, UpdateAnnouncer &announcer,
                HttpClient *client = nullptr, Scheduler *scheduler = nullptr);
    ~FeedUpdater() override;

    void setFeedUrl(const std::optional<QUrl> &url) override { m_feedUrl = url; }
    void setFeedUrlProvider(FeedUrlProvider provider) override {
        m_feedUrlProvider = std::move(provider);
    }
    void setAutomaticallyChecksForUpdates(bool automatically) override;
    bool automaticallyChecksForUpdates() const override { return m_automatically; }
    void checkForUpdates() override;
    void checkForUpdatesInBackground() override;

    // The feed this check reads: the explicit one, else the provider's, else the regular one.
    QUrl currentFeedUrl() const;

    // The newest readable item of a feed, or none with the reason.
    static std::optional<AvailableUpdate> newestItem(const QByteArray &feed,
                                                     QString *error = nullptr);
    // Negative, zero or positive as `a` is older, the same or newer; versions that can't be
    // read (longer than `maxVersionLength` among them) sort below every readable one.
    static int compareVersions(const QString &a, const QString &b);

private:
    void check(bool userInitiated);
    void feedRead(const std::optional<AvailableUpdate> &newest, const QString &error,
                  bool userInitiated);

    QUrl m_regularFeed;
    QString m_currentVersion;
    UpdateAnnouncer &m_announcer;
    HttpClient *m_client;
    Scheduler *m_scheduler;
    std::shared_ptr<Timer> m_daily;
    std::optional<QUrl> m_feedUrl;
    FeedUrlProvider m_feedUrlProvider;
    bool m_automatically = true;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
