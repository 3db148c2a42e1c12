/*
 * Adds an age limit to QNetworkDiskCache. Writing goes through prepare, which adds the time stamp,
 * and reading goes through freshMetaData, which checks it before anything is handed out. Both use
 * m_clock, so the stamps and the checks always follow the same clock. Calls to the base class are
 * written with its name because the overrides themselves rely on freshMetaData, and unqualified
 * calls would recurse.
 */
#include "api/client/CustomUrlCache.h"

#include "platform/log/Log.h"

#include <QIODevice>
#include <QStandardPaths>
#include <memory>

static const Log customUrlCacheLog("CustomUrlCache");

// The capacity works out at 52,428,800 bytes.
CustomUrlCache::CustomUrlCache(QObject *parent)
    : CustomUrlCache(50 * 1024 * 1024,
                     QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                         QStringLiteral("/CustomUrlCache"),
                     parent) {}

CustomUrlCache::CustomUrlCache(qint64 diskCapacity, const QString &diskPath, QObject *parent)
    : QNetworkDiskCache(parent), m_clock([] { return QDateTime::currentDateTimeUtc(); }) {
    setCacheDirectory(diskPath);
    setMaximumCacheSize(diskCapacity);
}

QNetworkRequest::Attribute CustomUrlCache::cachedDateAttribute() {
    // Qt leaves the ids from User upwards to applications. The id is stored with each answer, so
    // changing it would make existing answers look unstamped.
    return QNetworkRequest::Attribute(QNetworkRequest::User + 0x0CD);
}

void CustomUrlCache::setClock(Clock clock) {
    // An empty function would throw when called, so it is replaced by the system clock;
    // setClock({}) therefore restores the default.
    m_clock = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); });
}

QIODevice *CustomUrlCache::prepare(const QNetworkCacheMetaData &metaData) {
    QNetworkCacheMetaData stamped = metaData;
    QNetworkCacheMetaData::AttributesMap attributes = stamped.attributes();
    attributes.insert(cachedDateAttribute(), m_clock());
    stamped.setAttributes(attributes);
    return QNetworkDiskCache::prepare(stamped);
}

bool CustomUrlCache::storeCachedResponse(const QNetworkCacheMetaData &metaData,
                                         const QByteArray &data) {
    QIODevice *device = prepare(metaData);
    // The base class returns null when it declines an answer, for example when the metadata
    // forbids saving to disk.
    if (!device) {
        customUrlCacheLog.debug(QStringLiteral("not stored: ") + metaData.url().toString());
        return false;
    }
    device->write(data);
    // Hands the device back to the cache, which takes it over: write everything before this call
    // and do not use or delete the device afterwards.
    insert(device);
    return true;
}

std::optional<QNetworkCacheMetaData> CustomUrlCache::freshMetaData(const QUrl &url) {
    const QNetworkCacheMetaData stored = QNetworkDiskCache::metaData(url);
    if (!stored.isValid()) return std::nullopt;
    const QVariant stamp = stored.attributes().value(cachedDateAttribute());
    if (!stamp.isValid() || !stamp.canConvert<QDateTime>()) return std::nullopt;
    const QDateTime cachedDate = stamp.toDateTime();
    if (!cachedDate.isValid()) return std::nullopt;
    // msecsTo is negative for a stamp in the past. A 601-second-old answer gives -601000, which is
    // below -600000, and is removed; at exactly 600 seconds it is still served. A stamp in the
    // future gives a positive number and counts as fresh.
    if (m_clock().msecsTo(cachedDate) < qint64(-m_expireInterval * 1000)) {
        remove(url);
        return std::nullopt;
    }
    return stored;
}

std::optional<CustomUrlCache::CachedResponse> CustomUrlCache::cachedResponse(const QUrl &url) {
    auto metaData = freshMetaData(url);
    if (!metaData) return std::nullopt;
    // The caller owns the device returned by the base class, so the unique_ptr closes and frees it
    // once the body is read.
    std::unique_ptr<QIODevice> device(QNetworkDiskCache::data(url));
    if (!device) return std::nullopt;
    return CachedResponse{*metaData, device->readAll()};
}

// Invalid metadata is how QAbstractNetworkCache reports that there is no entry.
QNetworkCacheMetaData CustomUrlCache::metaData(const QUrl &url) {
    return freshMetaData(url).value_or(QNetworkCacheMetaData());
}

QIODevice *CustomUrlCache::data(const QUrl &url) {
    if (!freshMetaData(url)) return nullptr;
    return QNetworkDiskCache::data(url);
}
