#pragma once

#include "platform/runtime/Scheduler.h"

#include <cstddef>
#include <map>
#include <memory>

// A scheduler whose clock moves only when the test calls advance(); due timers fire in the
// order of their due time, and timers due at the same time in the order they were made.
class ManualScheduler final : public Scheduler {
public:
    ManualScheduler() = default;
    ManualScheduler(const ManualScheduler &) = delete;
    ManualScheduler &operator=(const ManualScheduler &) = delete;

    std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats, TimerBlock block) override;
    void after(double delay, std::function<void()> work) override;
    double now() const override { return m_now; }

    // Moves the clock forward by `seconds`, firing every timer that falls due on the way.
    void advance(double seconds);
    // Number of valid timers and pending delayed work.
    std::size_t pendingCount() const;
    // Time until the next timer falls due, or a negative value when none is pending.
    double nextDueIn() const;

private:
    class ManualTimer;
    struct Key {
        double due;
        unsigned long long sequence;
        bool operator<(const Key &other) const {
            return due != other.due ? due < other.due : sequence < other.sequence;
        }
    };

    std::map<Key, std::shared_ptr<ManualTimer>> m_queue;
    double m_now = 0;
    unsigned long long m_sequence = 0;
};
