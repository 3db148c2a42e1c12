/*
 * Exercises a disk cache that stamps each answer with the time it was stored and serves it until
 * it is more than 600 seconds old. Most tests call the cache directly through a fixture whose
 * clock is a plain field, so an answer ages by assignment and not by waiting. The last one puts
 * the cache under a QNetworkAccessManager and counts the requests that reach a local HTTP server.
 */
#include "api/client/CustomUrlCache.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <QHttpServer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>

namespace {

// Ages are counted from this instant. Being in UTC, it keeps daylight saving out of the
// arithmetic.
const QDateTime start(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);

// QNetworkDiskCache::prepare returns no device for an answer without a valid URL or with saving to
// disk turned off, so both are set here.
QNetworkCacheMetaData answer(const QUrl &url) {
    QNetworkCacheMetaData metaData;
    metaData.setUrl(url);
    metaData.setSaveToDisk(true);
    metaData.setRawHeaders({{"Content-Type", "application/json"}});
    return metaData;
}

// A cache in a private folder whose clock the test moves.
struct CacheFixture {
    // Declared before the cache, so the cache is destroyed before its folder is removed.
    QTemporaryDir folder;
    QDateTime now = start;
    std::unique_ptr<CustomUrlCache> cache;

    CacheFixture() {
        cache = std::make_unique<CustomUrlCache>(1024 * 1024, folder.path());
        // The clock captures this and reads now at each call, so a new time counts at once. The
        // fixture must therefore stay where it was built.
        cache->setClock([this] { return now; });
    }
};

}  // namespace

TEST(CustomUrlCache, ServesAnswersUpToTenMinutesOld) {
    EXPECT_EQ(CacheFixture().cache->cachedDateKey(), "CachedDate");
    EXPECT_EQ(CacheFixture().cache->expireInterval(), 600);
    struct Case {
        int age;
        bool served;
    };
    // The limit is inclusive: 600 seconds is still served, 601 is not. An age of -30 means the
    // clock was set back after storing, and such an answer counts as fresh.
    const Case cases[] = {{0, true}, {599, true}, {600, true}, {601, false}, {-30, true}};
    for (const auto &c : cases) {
        CacheFixture fixture;
        const QUrl url("https://api.example/mv/status");
        ASSERT_TRUE(fixture.cache->storeCachedResponse(answer(url), "{\"realip\":\"x\"}"));
        fixture.now = start.addSecs(c.age);
        const auto cached = fixture.cache->cachedResponse(url);
        EXPECT_EQ(cached.has_value(), c.served) << c.age;
        if (cached) {
            EXPECT_EQ(cached->data, "{\"realip\":\"x\"}");
        }
        // An expired answer is gone for good, even once the clock would allow it again.
        fixture.now = start;
        EXPECT_EQ(fixture.cache->cachedResponse(url).has_value(), c.served) << c.age;
    }
}

TEST(CustomUrlCache, UnstampedAnswersAreNeverServedButStayStored) {
    CacheFixture fixture;
    const QUrl url("https://api.example/mv/servers");
    // Qt's own cache writes to the same folder without adding the stamp, which leaves an entry
    // that CustomUrlCache did not store.
    QNetworkDiskCache plain;
    plain.setCacheDirectory(fixture.folder.path());
    QIODevice *device = plain.prepare(answer(url));
    ASSERT_TRUE(device);
    device->write("[]");
    plain.insert(device);

    // All three ways of reading refuse the entry, yet the plain cache still finds it: unlike an
    // expired answer, it is not removed.
    EXPECT_FALSE(fixture.cache->cachedResponse(url));
    EXPECT_FALSE(fixture.cache->metaData(url).isValid());
    EXPECT_EQ(fixture.cache->data(url), nullptr);
    EXPECT_TRUE(plain.metaData(url).isValid());
}

TEST(CustomUrlCache, StoringReplacesOnlyTheStamp) {
    CacheFixture fixture;
    const QUrl url("https://api.example/mv/users/me");
    QNetworkCacheMetaData metaData = answer(url);
    const auto other = QNetworkRequest::Attribute(QNetworkRequest::User + 1);
    // The stamp handed in is three days old and would make the answer expired at once. Storing
    // overwrites it with the clock's time and leaves the other attribute alone.
    metaData.setAttributes({{other, QStringLiteral("kept")},
                            {CustomUrlCache::cachedDateAttribute(), start.addDays(-3)}});
    ASSERT_TRUE(fixture.cache->storeCachedResponse(metaData, "{}"));
    const auto cached = fixture.cache->cachedResponse(url);
    ASSERT_TRUE(cached);
    const auto attributes = cached->metaData.attributes();
    EXPECT_EQ(attributes.value(other).toString(), "kept");
    EXPECT_EQ(attributes.value(CustomUrlCache::cachedDateAttribute()).toDateTime(), start);
}

TEST(CustomUrlCache, NetworkAccessManagerUsesItAndRefetchesExpiredAnswers) {
    TestHome home;
    int hits = 0;
    QHttpServer server;
    server.route("/mv/status", [&hits] {
        ++hits;
        QHttpServerResponse response(QByteArray("{\"hit\":") + QByteArray::number(hits) + "}");
        // A day of HTTP freshness, so that only the cache's own ten minutes can cause the second
        // request.
        response.setHeader("Cache-Control", "max-age=86400");
        return response;
    });
    const quint16 port = server.listen(QHostAddress::LocalHost);
    ASSERT_NE(port, 0);

    CacheFixture fixture;
    // Declared after the fixture and so destroyed first, together with the cache, which still uses
    // the fixture's clock and folder.
    QNetworkAccessManager manager;
    auto *cache = fixture.cache.release();  // the manager takes ownership
    manager.setCache(cache);
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/mv/status").arg(port));
    auto fetch = [&] {
        QNetworkRequest request(url);
        // PreferCache takes whatever the cache offers, so a request that reaches the server means
        // the cache had nothing to give.
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::PreferCache);
        QNetworkReply *reply = manager.get(request);
        EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
        const bool fromCache =
            reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return std::make_pair(fromCache, body);
    };

    EXPECT_EQ(fetch(), std::make_pair(false, QByteArray("{\"hit\":1}")));
    fixture.now = start.addSecs(599);
    EXPECT_EQ(fetch(), std::make_pair(true, QByteArray("{\"hit\":1}")));
    // 601 seconds after storing, but two after the last read: reading an answer does not renew its
    // stamp.
    fixture.now = start.addSecs(601);
    EXPECT_EQ(fetch(), std::make_pair(false, QByteArray("{\"hit\":2}")));
    EXPECT_EQ(hits, 2);
}
