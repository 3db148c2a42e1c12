#pragma once

#include <QObject>
#include <functional>

// Tells when the machine is about to sleep and when it woke, from logind's PrepareForSleep
// signal on the system bus. Without a system bus (containers, tests) it stays silent.
class LogindSleepWatcher final : public QObject {
    Q_OBJECT
public:
    // `handler` gets true before sleep and false after waking.
    explicit LogindSleepWatcher(std::function<void(bool sleeping)> handler);
    bool isWatching() const { return m_watching; }

private slots:
    void prepareForSleep(bool sleeping);

private:
    std::function<void(bool)> m_handler;
    bool m_watching = false;
};
