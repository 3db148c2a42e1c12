#pragma once

#include "platform/runtime/MainQueue.h"

#include <QThreadPool>
#include <functional>
#include <memory>

// Work too long for the main thread (decoding a long reply, mapping a long list) on a thread
// of its own: one piece at a time, in the order handed over, each result handed back on the
// main queue, so the results come back in that order too. What the work holds when it ends
// is let go of on that thread as well. Destroying the queue waits for the work it has begun.
class BackgroundQueue final {
public:
    BackgroundQueue() { m_pool.setMaxThreadCount(1); }
    BackgroundQueue(const BackgroundQueue &) = delete;
    BackgroundQueue &operator=(const BackgroundQueue &) = delete;

    template <class Result>
    void run(std::function<Result()> work, std::function<void(Result)> onMain) {
        m_pool.start([work = std::move(work), onMain = std::move(onMain)]() mutable {
            auto result = std::make_shared<Result>(work());
            work = nullptr;
            MainQueue::async([onMain = std::move(onMain), result] { onMain(std::move(*result)); });
        });
    }

private:
    QThreadPool m_pool;
};
