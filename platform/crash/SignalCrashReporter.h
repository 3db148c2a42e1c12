#pragma once

#include "platform/crash/CrashReporter.h"

#include <QString>
#include <memory>

class Timer;

// On SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT: writes the raw frames at once
// (safe inside a signal handler), then a report with the symbolized stack trace
// through Boost.Stacktrace, then lets the signal end the process as it would
// have. Reports go to
// "$XDG_STATE_HOME/Quorlin/crashes/" (or "~/.local/state/Quorlin/crashes/").
//
// The folder keeps the newest `keptReports` reports of the program: start()
// removes the older ones of its own naming, a few at a time on the shared
// scheduler's timer, so that a folder a crash loop filled costs the start no
// more than reading its names once.
class SignalCrashReporter final : public CrashReporter {
public:
    static constexpr qsizetype keptReports = 50;

    // An empty folder means the default one.
    explicit SignalCrashReporter(QString folder = {});
    ~SignalCrashReporter() override;
    SignalCrashReporter(const SignalCrashReporter &) = delete;
    SignalCrashReporter &operator=(const SignalCrashReporter &) = delete;

    void start() override;
    QStringList pendingReports() const override;

    const QString &folder() const { return m_folder; }
    static QString defaultFolder();

private:
    void removeOlderThan(qint64 time, qint64 pid);

    QString m_folder;
    std::shared_ptr<Timer> m_removal;
};
