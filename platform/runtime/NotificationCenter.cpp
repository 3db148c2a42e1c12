/*
 * Keeps observers in one list in registration order and calls their blocks on the posting thread.
 * The mutex guards the list and the id counter but is not held while a block runs, so a block may
 * itself post, add or remove observers. Each post works from a snapshot of the matching entries.
 */
#include "platform/runtime/NotificationCenter.h"

#include <algorithm>

NotificationCenter &NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const QString &name, Block block,
                                                               std::optional<QVariant> object) {
    std::lock_guard lock(m_mutex);
    const ObserverId id = m_nextId++;
    m_entries.push_back({id, name, std::move(object), std::make_shared<Block>(std::move(block))});
    return id;
}

void NotificationCenter::removeObserver(ObserverId observer) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [observer](const Entry &entry) { return entry.id == observer; });
}

void NotificationCenter::post(const QString &name, const QVariant &object,
                              const QVariantMap &userInfo) {
    std::vector<std::pair<ObserverId, std::shared_ptr<Block>>> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const Entry &entry : m_entries) {
            if (entry.name != name) continue;
            // An observer with an object also misses posts that carry none.
            if (entry.object && !(object.isValid() && *entry.object == object)) continue;
            // Sharing the block keeps it alive while it runs, even if it removes its own observer.
            targets.emplace_back(entry.id, entry.block);
        }
    }
    const Notification notification{name, object, userInfo};
    for (const auto &target : targets) {
        const ObserverId id = target.first;
        bool stillRegistered = false;
        {
            // Looked up again because an earlier block may have removed this observer.
            std::lock_guard lock(m_mutex);
            stillRegistered = std::any_of(m_entries.begin(), m_entries.end(),
                                          [id](const Entry &entry) { return entry.id == id; });
        }
        if (stillRegistered) (*target.second)(notification);
    }
}

std::size_t NotificationCenter::observerCount() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}
