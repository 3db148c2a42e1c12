/*
 * Fetches an RSS feed over https, picks the item with the highest version and announces it when it
 * is newer than the running one. check() starts both the user's and the timer's checks; the reply
 * then goes through readOffMain() to a background queue and comes back to feedRead() on the main
 * queue. The flag `userInitiated` travels the whole way and decides whether a failure or an
 * up-to-date result is announced or only logged. Each asynchronous step first locks a weak pointer
 * to `m_alive` and stops when the updater has gone.
 */
#include "platform/updater/FeedUpdater.h"

#include "platform/http/HttpClient.h"
#include "platform/log/Log.h"
#include "platform/log/LogText.h"
#include "platform/runtime/BackgroundQueue.h"
#include "platform/runtime/Scheduler.h"

#include <QStringList>
#include <QXmlStreamReader>
#include <vector>

static const Log feedUpdaterLog("FeedUpdater");

namespace {

// Splits a dotted version into numbers: "1.10.2" gives {1, 10, 2}. An empty text, an empty part
// ("1..2") or a part that is no plain number ("1.2b") makes the whole version unreadable.
std::optional<std::vector<qint64>> versionParts(const QString &version) {
    // Splitting and comparing cost as much as the text is long: a feed could hand over
    // megabytes of "1.1.1…".
    if (version.size() > FeedUpdater::maxVersionLength) return std::nullopt;
    const QStringList texts = version.trimmed().split(QLatin1Char('.'));
    std::vector<qint64> parts;
    for (const QString &text : texts) {
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        // toLongLong() alone would accept a leading sign or space, so the first character must be
        // a digit. A number too large for qint64 leaves `ok` false.
        if (!ok || value < 0 || text.isEmpty() || !text.at(0).isDigit()) return std::nullopt;
        parts.push_back(value);
    }
    return parts;
}

// A feed's newest item, or why there is none.
struct FeedReading {
    std::optional<AvailableUpdate> newest;
    QString error;
};

// Joins the result and its error text into one value, so that both reach the main queue together.
FeedReading readFeed(const QByteArray &feed) {
    FeedReading reading;
    reading.newest = FeedUpdater::newestItem(feed, &reading.error);
    return reading;
}

void readOffMain(QByteArray feed, std::function<void(FeedReading)> onMain) {
    // Never destroyed: a feed may still be read while the process exits.
    static BackgroundQueue *const queue = new BackgroundQueue();
    // The job owns the feed's bytes and uses no member of the updater, so it can finish after the
    // updater is gone.
    queue->run<FeedReading>([feed = std::move(feed)] { return readFeed(feed); }, std::move(onMain));
}

}  // namespace

FeedUpdater::FeedUpdater(QUrl regularFeed, QString currentVersion, UpdateAnnouncer &announcer,
                         HttpClient *client, Scheduler *scheduler)
    : m_regularFeed(std::move(regularFeed)),
      m_currentVersion(std::move(currentVersion)),
      m_announcer(announcer),
      m_client(client),
      m_scheduler(scheduler) {}

// Callbacks still under way hold only weak pointers to `m_alive`; once the member is destroyed
// their lock() fails and they don't touch `this`.
FeedUpdater::~FeedUpdater() {
    *m_alive = false;
    if (m_daily) m_daily->invalidate();
}

// The daily timer exists only after a call with true. The call itself makes no check.
void FeedUpdater::setAutomaticallyChecksForUpdates(bool automatically) {
    m_automatically = automatically;
    if (!automatically) {
        if (m_daily) m_daily->invalidate();
        m_daily.reset();
        return;
    }
    // Turning checks on again keeps the running timer, so repeated calls don't put off the next
    // check.
    if (m_daily) return;
    Scheduler &scheduler = m_scheduler ? *m_scheduler : Scheduler::shared();
    m_daily = scheduler.scheduledTimer(automaticCheckInterval, true,
                                       [this, alive = std::weak_ptr<bool>(m_alive)](Timer &) {
                                           if (alive.lock()) checkForUpdatesInBackground();
                                       });
}

// Compares part by part as numbers, so "1.10" is newer than "1.9". Missing parts count as zero,
// which makes "2" and "2.0" equal.
int FeedUpdater::compareVersions(const QString &a, const QString &b) {
    const auto left = versionParts(a);
    const auto right = versionParts(b);
    // With only `a` readable this is 1 - 0 = 1, with only `b` readable -1, and with neither 0.
    if (!left || !right) return int(bool(left)) - int(bool(right));
    const std::size_t count = std::max(left->size(), right->size());
    for (std::size_t i = 0; i < count; ++i) {
        const qint64 l = i < left->size() ? (*left)[i] : 0;
        const qint64 r = i < right->size() ? (*right)[i] : 0;
        if (l != r) return l < r ? -1 : 1;
    }
    return 0;
}

// Reads the feed as a stream and judges each item at its end tag, when its fields are complete.
// The order of the items doesn't matter.
std::optional<AvailableUpdate> FeedUpdater::newestItem(const QByteArray &feed, QString *error) {
    QXmlStreamReader reader(feed);
    std::optional<AvailableUpdate> newest;
    AvailableUpdate item;
    bool inItem = false;
    while (!reader.atEnd()) {
        reader.readNext();
        const QStringView name = reader.name();
        if (reader.isStartElement()) {
            if (name == QLatin1String("item")) {
                inItem = true;
                // Without this reset, an item that lacks a field would inherit it from the item
                // before.
                item = {};
            } else if (inItem && name == QLatin1String("version")) {
                // readElementText() raises a reader error when it meets a child element, so markup
                // nested in one of these fields makes the whole feed unreadable, not just its
                // item.
                item.version = reader.readElementText().trimmed();
            } else if (inItem && name == QLatin1String("title")) {
                item.title = reader.readElementText().trimmed().left(maxTitleLength);
                // Never half a character.
                if (!item.title.isEmpty() && item.title.back().isHighSurrogate())
                    item.title.chop(1);
            } else if (inItem && name == QLatin1String("link")) {
                const QString link = reader.readElementText().trimmed();
                // An overlong link becomes an empty QUrl, which is not valid, so the item is
                // skipped at its end tag.
                item.downloadPage =
                    link.size() <= maxLinkLength ? QUrl(link, QUrl::StrictMode) : QUrl();
            }
        } else if (reader.isEndElement() && name == QLatin1String("item")) {
            inItem = false;
            // Only a page over https goes to the browser: the feed must not send the user
            // anywhere an attacker on the path could rewrite.
            const bool usable = versionParts(item.version) && item.downloadPage.isValid() &&
                                item.downloadPage.scheme() == QLatin1String("https") &&
                                !item.downloadPage.host().isEmpty();
            if (!usable) {
                feedUpdaterLog.warning("feed item skipped: " + LogText::outside(item.version));
                continue;
            }
            // Of items with equal versions the first one listed stays.
            if (!newest || compareVersions(item.version, newest->version) > 0) newest = item;
        }
    }
    // Malformed XML anywhere discards even a good item found before it.
    if (reader.hasError()) {
        if (error) *error = reader.errorString();
        return std::nullopt;
    }
    if (!newest && error) *error = QStringLiteral("the feed lists no usable version");
    return newest;
}

// Evaluated anew for each check. An explicit URL that is unusable does not fall back to the
// others; check() refuses it.
QUrl FeedUpdater::currentFeedUrl() const {
    if (m_feedUrl) return *m_feedUrl;
    if (m_feedUrlProvider) {
        if (const auto provided = m_feedUrlProvider()) return QUrl(*provided);
    }
    return m_regularFeed;
}

void FeedUpdater::checkForUpdates() {
    check(true);
}

void FeedUpdater::checkForUpdatesInBackground() {
    if (!m_automatically) {
        feedUpdaterLog.debug("automatic update checks are off");
        return;
    }
    check(false);
}

void FeedUpdater::check(bool userInitiated) {
    const QUrl feed = currentFeedUrl();
    if (!feed.isValid() || feed.scheme() != QLatin1String("https")) {
        feedUpdaterLog.error("update feed is no https address: " + feed.toDisplayString());
        if (userInitiated) m_announcer.checkFailed(QStringLiteral("The update feed is not set."));
        return;
    }
    feedUpdaterLog.debug("checking for updates at " + feed.toDisplayString());
    HttpRequest request;
    request.url = feed;
    request.maxReplyBytes = maxFeedBytes;
    HttpClient &client = m_client ? *m_client : HttpClient::shared();
    client.send(request, [this, alive = std::weak_ptr<bool>(m_alive),
                          userInitiated](const HttpResponse &response) {
        if (!alive.lock()) return;
        // Any status but 200 is a failure, other 2xx codes included.
        if (response.status != 200) {
            const QString reason = response.isTransportFailure()
                                       ? response.errorText
                                       : QString("HTTP status %1").arg(response.status);
            feedUpdaterLog.error("update check failed: " + reason);
            if (userInitiated) m_announcer.checkFailed(reason);
            return;
        }
        readOffMain(response.body, [this, alive, userInitiated](FeedReading reading) {
            // The updater may have gone while the feed was being read, so it is checked a second
            // time.
            if (alive.lock()) feedRead(reading.newest, reading.error, userInitiated);
        });
    });
}

void FeedUpdater::feedRead(const std::optional<AvailableUpdate> &newest, const QString &error,
                           bool userInitiated) {
    if (!newest) {
        // The reader's text may quote the feed.
        feedUpdaterLog.error("update feed unreadable: " + LogText::outside(error));
        if (userInitiated) m_announcer.checkFailed(error);
        return;
    }
    // The feed's version is readable here, as newestItem() keeps no other. If the running version
    // can't be read, it sorts lower and the feed's item is announced.
    if (compareVersions(newest->version, m_currentVersion) > 0) {
        feedUpdaterLog.info("newer version available: " + newest->version);
        // Announced for background checks too; the outcomes below and above are for the user's own
        // check only.
        m_announcer.updateAvailable(*newest);
        return;
    }
    feedUpdaterLog.debug("up to date: " + m_currentVersion);
    if (userInitiated) m_announcer.upToDate(m_currentVersion);
}
