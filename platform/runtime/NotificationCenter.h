#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct Notification {
    QString name;
    QVariant object;
    QVariantMap userInfo;
};

// The process-wide notification center. Delivery is synchronous, on the posting thread, to
// the observers of the name in the order they registered. An observer registered with an
// object receives only notifications posted with an equal object.
class NotificationCenter final {
public:
    using ObserverId = std::uint64_t;
    using Block = std::function<void(const Notification &notification)>;

    static NotificationCenter &defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    ObserverId addObserver(const QString &name, Block block,
                           std::optional<QVariant> object = std::nullopt);
    // Removing an observer during a delivery keeps it from receiving the rest of it.
    void removeObserver(ObserverId observer);
    void post(const QString &name, const QVariant &object = {}, const QVariantMap &userInfo = {});

    std::size_t observerCount() const;

private:
    struct Entry {
        ObserverId id;
        QString name;
        std::optional<QVariant> object;
        std::shared_ptr<Block> block;
    };

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    ObserverId m_nextId = 1;
};
