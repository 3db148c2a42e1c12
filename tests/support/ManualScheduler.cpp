/*
 * Runs timers against a clock that is a plain number, on the thread that calls advance().
 * Scheduling puts a timer in a map ordered by due time, then sequence number; advance() takes
 * timers from the front, and invalidate() erases by the timer's stored key, which must therefore
 * match its map entry.
 */
#include "support/ManualScheduler.h"

#include <algorithm>

class ManualScheduler::ManualTimer final : public Timer {
public:
    // A repeating interval of 0 would fall due again at once, and advance() would never end.
    ManualTimer(ManualScheduler *owner, double interval, bool repeats, TimerBlock block)
        : m_owner(owner),
          m_interval(repeats ? std::max(interval, Scheduler::minimumInterval)
                             : std::max(interval, 0.0)),
          m_repeats(repeats),
          m_block(std::move(block)) {}

    void invalidate() override {
        if (!m_valid) return;
        m_valid = false;
        m_owner->m_queue.erase(m_key);
    }
    bool isValid() const override { return m_valid; }
    double interval() const override { return m_interval; }

    ManualScheduler *m_owner;
    double m_interval;
    bool m_repeats;
    TimerBlock m_block;
    Key m_key{};
    bool m_valid = true;
};

std::shared_ptr<Timer> ManualScheduler::scheduledTimer(double interval, bool repeats,
                                                       TimerBlock block) {
    auto timer = std::make_shared<ManualTimer>(this, interval, repeats, std::move(block));
    timer->m_key = Key{m_now + timer->m_interval, m_sequence++};
    m_queue.emplace(timer->m_key, timer);
    return timer;
}

void ManualScheduler::after(double delay, std::function<void()> work) {
    scheduledTimer(delay, false, [work = std::move(work)](Timer &) { work(); });
}

void ManualScheduler::advance(double seconds) {
    const double target = m_now + std::max(seconds, 0.0);
    while (!m_queue.empty() && m_queue.begin()->first.due <= target) {
        // This copy keeps the timer alive while its block runs.
        auto timer = m_queue.begin()->second;
        m_queue.erase(m_queue.begin());
        m_now = std::max(m_now, timer->m_key.due);
        // Queued again before the block runs, so a block that invalidates its timer also removes
        // the next firing. With m_interval 1, advance(2.5) from 0 fires at 1 and 2 and leaves 3
        // queued.
        if (timer->m_repeats) {
            timer->m_key = Key{timer->m_key.due + timer->m_interval, m_sequence++};
            m_queue.emplace(timer->m_key, timer);
        }
        timer->m_block(*timer);
        if (!timer->m_repeats) timer->m_valid = false;
    }
    m_now = target;
}

std::size_t ManualScheduler::pendingCount() const {
    return m_queue.size();
}

double ManualScheduler::nextDueIn() const {
    return m_queue.empty() ? -1.0 : m_queue.begin()->first.due - m_now;
}
