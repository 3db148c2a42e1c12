#pragma once

#include <functional>
#include <memory>
#include <unordered_map>

// A timer made by a Scheduler. The scheduler keeps it alive while it is valid: a one-shot
// timer until it has fired, a repeating one until it is invalidated.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
    virtual double interval() const = 0;
};

using TimerBlock = std::function<void(Timer &timer)>;

// Time and timers on the main queue. The system's code takes its scheduler from `shared()`
// (or through its constructor), so tests can swap in a clock of their own and move time on
// without sleeping.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    // A timer that fires after `interval` seconds, and then every `interval` seconds when
    // `repeats` is true.
    virtual std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats,
                                                  TimerBlock block) = 0;
    // Runs `work` once after `delay` seconds; it cannot be cancelled.
    virtual void after(double delay, std::function<void()> work) = 0;
    // Monotonic seconds since an arbitrary start; only differences mean something.
    virtual double now() const = 0;

    // The floor of a repeating timer's interval: it keeps a zero-interval repeating timer from
    // spinning forever.
    static constexpr double minimumInterval = 0.0001;

    static Scheduler &shared();
    // Replaces the shared scheduler; null restores the real one. The caller keeps ownership.
    static void setShared(Scheduler *scheduler);
};

// The real scheduler on Qt's event loop, with precise timers.
class QtScheduler final : public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;
    QtScheduler(const QtScheduler &) = delete;
    QtScheduler &operator=(const QtScheduler &) = delete;

    std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats, TimerBlock block) override;
    void after(double delay, std::function<void()> work) override;
    double now() const override;

private:
    class Driver;
    class QtTimer;
    void fire(int id);
    void release(int id);

    std::unique_ptr<Driver> m_driver;
    // The armed timers by their Qt timer id: firing or releasing one costs no search.
    std::unordered_map<int, std::shared_ptr<QtTimer>> m_live;
    std::shared_ptr<bool> m_alive;
};
