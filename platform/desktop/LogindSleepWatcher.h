#pragma once

#include <QObject>
#include <functional>
#include <memory>

class Scheduler;
class Timer;

// Tells when the machine is about to sleep and when it woke, from logind's PrepareForSleep
// signal on the system bus. Without a system bus (containers, tests) it stays silent.
//
// While awake it holds a logind delay lock for sleep, so that logind waits for the work
// before sleep (a disconnect that must reach charon). The lock goes when the owner calls
// sleepReady(), or at the latest `delayMax` seconds after the signal; it is taken again
// after waking.
class LogindSleepWatcher final : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Longest wait for sleepReady(); logind itself waits 5 s by default.
        double delayMax = 3;
        Scheduler *scheduler = nullptr;  // null: the shared one
        // False for a watcher that only listens: it never holds sleep back.
        bool delaySleep = true;
    };

    // `handler` gets true before sleep and false after waking; so does sleepingChanged, after
    // it, for every other listener.
    explicit LogindSleepWatcher(std::function<void(bool sleeping)> handler);
    LogindSleepWatcher(std::function<void(bool sleeping)> handler, Options options);
    ~LogindSleepWatcher() override;

    bool isWatching() const { return m_watching; }
    bool holdsDelayLock() const { return m_lock >= 0; }
    // The work before sleep is done: the machine may sleep now.
    void sleepReady();

signals:
    void sleepingChanged(bool sleeping);

private slots:
    void prepareForSleep(bool sleeping);

private:
    void takeDelayLock();
    void releaseDelayLock(const char *why);
    Scheduler &scheduler() const;

    std::function<void(bool)> m_handler;
    Options m_options;
    bool m_watching = false;
    int m_lock = -1;  // the lock's file descriptor
    std::shared_ptr<Timer> m_bound;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
