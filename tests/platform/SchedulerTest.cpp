/*
 * Checks timers and cross-thread work on two kinds of time. ManualScheduler moves its clock when a
 * test calls advance, so firing times can be compared exactly; QtScheduler and MainQueue need the
 * Qt event loop, which waitUntil keeps running until a condition holds. The handle from
 * scheduledTimer reports validity and cancels, but does not own the timer's life.
 */
#include <gtest/gtest.h>

#include "platform/runtime/MainQueue.h"
#include "support/ManualScheduler.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QThread>
#include <vector>

TEST(ManualScheduler, FiresDueTimersInDueOrderThenCreationOrder) {
    ManualScheduler scheduler;
    std::vector<std::string> fired;
    scheduler.after(2.0, [&] { fired.push_back("b"); });
    scheduler.after(1.0, [&] { fired.push_back("a"); });
    scheduler.after(2.0, [&] { fired.push_back("c"); });
    scheduler.after(5.0, [&] { fired.push_back("late"); });

    // Stops just short of 2.0, then lands on it: a timer fires when the clock reaches its due
    // time, without having to pass it.
    scheduler.advance(1.999);
    EXPECT_EQ(fired, std::vector<std::string>({"a"}));
    scheduler.advance(0.001);
    EXPECT_EQ(fired, std::vector<std::string>({"a", "b", "c"}));
    EXPECT_DOUBLE_EQ(scheduler.now(), 2.0);
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    EXPECT_DOUBLE_EQ(scheduler.nextDueIn(), 3.0);
}

TEST(ManualScheduler, RepeatingTimerFiresEveryIntervalUntilInvalidated) {
    ManualScheduler scheduler;
    std::vector<double> at;
    auto timer = scheduler.scheduledTimer(1.5, true, [&](Timer &t) {
        // Within the single advance(10) the clock reads each firing's own due time, not 10;
        // invalidating on the third call prevents the one at 6.0.
        at.push_back(scheduler.now());
        if (at.size() == 3) t.invalidate();
    });
    EXPECT_TRUE(timer->isValid());
    EXPECT_DOUBLE_EQ(timer->interval(), 1.5);
    scheduler.advance(10);
    EXPECT_EQ(at, std::vector<double>({1.5, 3.0, 4.5}));
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(ManualScheduler, OneShotTimerIsInvalidAfterFiringAndInvalidateCancels) {
    ManualScheduler scheduler;
    int fired = 0;
    auto once = scheduler.scheduledTimer(1, false, [&](Timer &t) {
        EXPECT_TRUE(t.isValid());
        ++fired;
    });
    // Adding 100 would make a firing of the cancelled timer show as 101 instead of 1.
    auto cancelled = scheduler.scheduledTimer(1, false, [&](Timer &) { fired += 100; });
    cancelled->invalidate();
    scheduler.advance(1);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(once->isValid());
}

TEST(ManualScheduler, WorkScheduledWhileFiringRunsWhenItsTimeComes) {
    ManualScheduler scheduler;
    std::vector<double> at;
    scheduler.after(1, [&] {
        at.push_back(scheduler.now());
        // The delay counts from the firing at 1.0, so this is due at 1.5, still inside the same
        // advance.
        scheduler.after(0.5, [&] { at.push_back(scheduler.now()); });
    });
    scheduler.advance(3);
    EXPECT_EQ(at, std::vector<double>({1.0, 1.5}));
}

TEST(QtScheduler, TimersFireOnTheEventLoopAndRepeatUntilInvalidated) {
    QtScheduler scheduler;
    int ticks = 0;
    bool once = false;
    auto repeating = scheduler.scheduledTimer(0.01, true, [&](Timer &t) {
        if (++ticks == 3) t.invalidate();
    });
    scheduler.after(0.02, [&] { once = true; });
    ASSERT_TRUE(waitUntil([&] { return once && !repeating->isValid(); }));
    EXPECT_EQ(ticks, 3);
    const double start = scheduler.now();
    QThread::msleep(20);
    EXPECT_GE(scheduler.now() - start, 0.019);
}

TEST(QtScheduler, DroppingTheHandleKeepsAScheduledTimerRunning) {
    QtScheduler scheduler;
    int ticks = 0;
    // The returned handle is dropped at once, so the scheduler has to keep the timer alive by
    // itself.
    scheduler.scheduledTimer(0.005, false, [&](Timer &) { ++ticks; });
    ASSERT_TRUE(waitUntil([&] { return ticks == 1; }));
}

TEST(QtScheduler, InvalidatingOneOfManyReleasesExactlyThatTimer) {
    QtScheduler scheduler;
    // Weak pointers keep nothing alive, so expired() shows whether the scheduler has let a timer
    // go.
    std::vector<std::weak_ptr<Timer>> timers;
    std::vector<int> fired;
    for (int i = 0; i < 200; ++i) {
        timers.push_back(
            scheduler.scheduledTimer(0.02, false, [&fired, i](Timer &) { fired.push_back(i); }));
    }
    // Every other one, from the back, while the rest stay armed.
    for (int i = 199; i >= 0; i -= 2) timers[std::size_t(i)].lock()->invalidate();
    // Checked before the event loop runs again: invalidate releases the timer at once, not at its
    // due time.
    for (int i = 1; i < 200; i += 2) EXPECT_TRUE(timers[std::size_t(i)].expired()) << i;
    ASSERT_TRUE(waitUntil([&] { return fired.size() == 100; }));
    // Gives a cancelled timer's stray callback a chance to run before the count is checked again.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
    EXPECT_EQ(fired.size(), 100u);
    for (int i : fired) EXPECT_EQ(i % 2, 0);
    for (const auto &timer : timers) EXPECT_TRUE(timer.expired());
}

TEST(MainQueue, RunsWorkFromAnotherThreadOnTheMainThreadInOrder) {
    std::vector<int> order;
    bool onMain = true;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        for (int i = 0; i < 3; ++i) {
            // i is copied because the loop has moved on by the time the work runs.
            MainQueue::async([&, i] {
                onMain = onMain && MainQueue::isMainThread();
                order.push_back(i);
            });
        }
    }));
    worker->start();
    worker->wait();
    // The worker has ended, but the main thread has not yet processed events, so nothing may have
    // run.
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(waitUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, std::vector<int>({0, 1, 2}));
    EXPECT_TRUE(onMain);
}
