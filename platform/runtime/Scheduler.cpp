#include "platform/runtime/Scheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTimerEvent>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

Scheduler *g_sharedScheduler = nullptr;

Scheduler &realScheduler() {
    // Never destroyed: timers may still be referenced while the process exits.
    static Scheduler *real = new QtScheduler();
    return *real;
}

int toMilliseconds(double seconds) {
    return static_cast<int>(std::lround(std::max(seconds, 0.0) * 1000.0));
}

}  // namespace

Scheduler &Scheduler::shared() {
    return g_sharedScheduler ? *g_sharedScheduler : realScheduler();
}

void Scheduler::setShared(Scheduler *scheduler) {
    g_sharedScheduler = scheduler;
}

// --- QtScheduler -----------------------------------------------------------------------

// Every timer of the scheduler is a Qt timer of this one object: a timer costs no object of
// its own, and its end no deferred deletion through the event loop.
class QtScheduler::Driver final : public QObject {
public:
    explicit Driver(QtScheduler *owner) : m_owner(owner) {}

protected:
    void timerEvent(QTimerEvent *event) override { m_owner->fire(event->timerId()); }

private:
    QtScheduler *m_owner;
};

class QtScheduler::QtTimer final : public Timer, public std::enable_shared_from_this<QtTimer> {
public:
    QtTimer(QtScheduler *owner, std::weak_ptr<bool> ownerAlive, double interval, bool repeats,
            TimerBlock block)
        : m_owner(owner),
          m_ownerAlive(std::move(ownerAlive)),
          m_interval(std::max(interval, Scheduler::minimumInterval)),
          m_repeats(repeats),
          m_block(std::move(block)) {}

    int start(QObject *driver) {
        m_id = driver->startTimer(std::chrono::milliseconds(toMilliseconds(m_interval)),
                                  Qt::PreciseTimer);
        return m_id;
    }

    void invalidate() override {
        if (!m_valid) return;
        m_valid = false;
        if (m_ownerAlive.lock()) m_owner->release(m_id);
    }
    bool isValid() const override { return m_valid; }
    double interval() const override { return m_interval; }

    void fire() {
        // The block may invalidate this timer, which drops the scheduler's reference.
        auto self = shared_from_this();
        if (!m_valid) return;
        m_block(*this);
        if (!m_repeats) invalidate();
    }

private:
    QtScheduler *m_owner;
    std::weak_ptr<bool> m_ownerAlive;
    double m_interval;
    bool m_repeats;
    TimerBlock m_block;
    int m_id = 0;
    bool m_valid = true;
};

QtScheduler::QtScheduler()
    : m_driver(std::make_unique<Driver>(this)), m_alive(std::make_shared<bool>(true)) {}

QtScheduler::~QtScheduler() = default;

std::shared_ptr<Timer> QtScheduler::scheduledTimer(double interval, bool repeats,
                                                   TimerBlock block) {
    auto timer = std::make_shared<QtTimer>(this, m_alive, interval, repeats, std::move(block));
    const int id = timer->start(m_driver.get());
    if (id != 0) m_live.emplace(id, timer);
    return timer;
}

void QtScheduler::after(double delay, std::function<void()> work) {
    QTimer::singleShot(toMilliseconds(delay), Qt::PreciseTimer, QCoreApplication::instance(),
                       std::move(work));
}

double QtScheduler::now() const {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

void QtScheduler::fire(int id) {
    const auto found = m_live.find(id);
    if (found == m_live.end()) return;
    // Keeps the timer while its block runs, whatever the block invalidates.
    const auto timer = found->second;
    timer->fire();
}

void QtScheduler::release(int id) {
    // Called last thing in the timer's invalidate(), which touches nothing after it: dropping
    // what may be the last reference here is safe.
    m_driver->killTimer(id);
    m_live.erase(id);
}
