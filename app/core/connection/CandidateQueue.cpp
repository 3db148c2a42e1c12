/*
 * Holds m_keys and m_order in step: a candidate still waiting has one (key, index) pair in the
 * set, while one taken or cleared has kTaken and no pair.
 */
#include "app/core/connection/CandidateQueue.h"

CandidateQueue::CandidateQueue(std::vector<std::shared_ptr<ServerItem>> shuffled)
    : m_entries(std::move(shuffled)) {
    m_keys.reserve(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        m_keys.push_back(sortKey(*m_entries[i]));
        m_order.emplace_hint(m_order.end(), m_keys[i], i);
    }
}

void CandidateQueue::update(std::size_t index) {
    if (index >= m_entries.size() || m_keys[index] == kTaken) return;
    const qint64 key = sortKey(*m_entries[index]);
    if (key == m_keys[index]) return;
    // Erased by the old key, so m_keys may change only after this.
    m_order.erase({m_keys[index], index});
    m_keys[index] = key;
    m_order.emplace(key, index);
}

std::shared_ptr<ServerItem> CandidateQueue::takeBest() {
    while (!m_order.empty()) {
        const std::size_t index = m_order.begin()->second;
        // The entries are shared with the rest of the application; one whose time changed
        // without update() is filed again before it can be taken.
        if (sortKey(*m_entries[index]) != m_keys[index]) {
            // Filed under 20 but now at 90, it moves behind one filed under 50, which is looked at
            // next.
            update(index);
            continue;
        }
        m_order.erase(m_order.begin());
        m_keys[index] = kTaken;
        return m_entries[index];
    }
    return nullptr;
}

std::vector<std::shared_ptr<ServerItem>> CandidateQueue::remaining() const {
    std::vector<std::shared_ptr<ServerItem>> out;
    out.reserve(m_order.size());
    for (const auto &[key, index] : m_order) out.push_back(m_entries[index]);
    return out;
}

void CandidateQueue::clear() {
    m_order.clear();
    // m_entries stays, so a late update() still finds its index and stops at kTaken.
    for (auto &key : m_keys) key = kTaken;
}
