#pragma once

#include <QtGlobal>
#include <cstddef>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "app/core/location/ServerItem.h"

// The candidates of one connect request that have not been tried yet, best first: the shortest
// reply time, a candidate without a reply counting as `unansweredPing`, and equal times in the
// shuffled order. Noting a reply and taking the best cost a logarithm of the list each, so a
// fail-over does not sort the whole list again.
class CandidateQueue final {
public:
    // The sort key of a candidate that has not answered the probe.
    static constexpr qint64 unansweredPing = 100000;

    CandidateQueue() = default;
    // `shuffled` in the order that breaks ties.
    explicit CandidateQueue(std::vector<std::shared_ptr<ServerItem>> shuffled);

    // The candidates in the shuffled order, tried or not; a candidate's place in it is its index.
    const std::vector<std::shared_ptr<ServerItem>> &shuffled() const { return m_entries; }

    // The candidate at `index` has a new reply time.
    void update(std::size_t index);
    // Takes the best candidate out for good; null when none is left.
    std::shared_ptr<ServerItem> takeBest();
    // The candidates not taken yet, best first.
    std::vector<std::shared_ptr<ServerItem>> remaining() const;
    bool empty() const { return m_order.empty(); }
    std::size_t size() const { return m_order.size(); }
    void clear();

    static qint64 sortKey(const ServerItem &server) {
        return server.ping().value_or(unansweredPing);
    }

private:
    static constexpr qint64 kTaken = -1;

    std::vector<std::shared_ptr<ServerItem>> m_entries;
    // The key each candidate is filed under in m_order, or kTaken.
    std::vector<qint64> m_keys;
    std::set<std::pair<qint64, std::size_t>> m_order;
};
