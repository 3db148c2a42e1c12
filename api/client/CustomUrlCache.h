#pragma once

#include <QDateTime>
#include <QNetworkDiskCache>
#include <QNetworkRequest>
#include <QString>
#include <functional>
#include <optional>

// A disk cache for HTTP answers that stamps every stored answer with the time it was stored
// and refuses answers older than ten minutes. It can be installed on a
// QNetworkAccessManager (setCache), or used directly through storeCachedResponse and
// cachedResponse.
//
// The storing time lives in the cached metadata's attributes under `cachedDateAttribute()`
// (the "CachedDate" entry of the answer's user information); other attributes are kept.
// An answer that was put into the cache without that stamp is never served, but stays
// stored. An answer older than `expireInterval()` seconds is removed when asked for.
class CustomUrlCache final : public QNetworkDiskCache {
public:
    using Clock = std::function<QDateTime()>;

    struct CachedResponse {
        QNetworkCacheMetaData metaData;
        QByteArray data;
    };

    // A cache in the program's cache folder.
    explicit CustomUrlCache(QObject *parent = nullptr);
    // A cache of at most `diskCapacity` bytes in `diskPath`.
    CustomUrlCache(qint64 diskCapacity, const QString &diskPath, QObject *parent = nullptr);

    // "CachedDate"
    const QString &cachedDateKey() const { return m_cachedDateKey; }
    // 600 seconds.
    double expireInterval() const { return m_expireInterval; }
    // The attribute that holds the storing time.
    static QNetworkRequest::Attribute cachedDateAttribute();

    // The clock the stamps and the age checks read; the system clock unless a test sets
    // another.
    void setClock(Clock clock);

    // Stamps the answer with the current time (replacing an earlier stamp) and stores it.
    bool storeCachedResponse(const QNetworkCacheMetaData &metaData, const QByteArray &data);
    // The stored, stamped, fresh answer for `url`, or none.
    std::optional<CachedResponse> cachedResponse(const QUrl &url);
    bool removeCachedResponse(const QUrl &url) { return remove(url); }

    // --- QAbstractNetworkCache: the same rules for the network access manager -------------
    QNetworkCacheMetaData metaData(const QUrl &url) override;
    QIODevice *data(const QUrl &url) override;
    QIODevice *prepare(const QNetworkCacheMetaData &metaData) override;

private:
    // The stored metadata when it is stamped and fresh; removes an expired answer.
    std::optional<QNetworkCacheMetaData> freshMetaData(const QUrl &url);

    const QString m_cachedDateKey = QStringLiteral("CachedDate");
    const double m_expireInterval = 600;
    Clock m_clock;
};
