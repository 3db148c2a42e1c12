#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// A fixed number of slots that keeps the most recent elements: once full, each write takes
// the place of the oldest one. Writers and readers may be on any thread; one lock guards the
// slots and the write position together, so a reader's copy never sees half a write.
template <typename T>
class RingBuffer final {
public:
    explicit RingBuffer(std::size_t count) : m_slots(count > 0 ? count : 1) {}

    RingBuffer(const RingBuffer &) = delete;
    RingBuffer &operator=(const RingBuffer &) = delete;

    void write(T element) {
        std::lock_guard lock(m_mutex);
        m_slots[m_writeIndex % m_slots.size()] = std::move(element);
        ++m_writeIndex;
    }

    std::size_t capacity() const { return m_slots.size(); }

    std::size_t count() const {
        std::lock_guard lock(m_mutex);
        return heldLocked();
    }

    bool isEmpty() const { return count() == 0; }

    std::vector<T> oldestFirst() const {
        std::lock_guard lock(m_mutex);
        const std::size_t held = heldLocked();
        std::vector<T> result;
        result.reserve(held);
        for (std::uint64_t position = m_writeIndex - held; position < m_writeIndex; ++position) {
            result.push_back(m_slots[position % m_slots.size()]);
        }
        return result;
    }

    std::vector<T> newestFirst() const {
        std::lock_guard lock(m_mutex);
        const std::size_t held = heldLocked();
        std::vector<T> result;
        result.reserve(held);
        for (std::uint64_t position = m_writeIndex; position > m_writeIndex - held; --position) {
            result.push_back(m_slots[(position - 1) % m_slots.size()]);
        }
        return result;
    }

private:
    std::size_t heldLocked() const {
        return m_writeIndex < m_slots.size() ? static_cast<std::size_t>(m_writeIndex)
                                             : m_slots.size();
    }

    mutable std::mutex m_mutex;
    std::vector<T> m_slots;
    std::uint64_t m_writeIndex = 0;
};
