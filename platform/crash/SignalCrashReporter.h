#pragma once

#include "platform/crash/CrashReporter.h"

#include <QString>

// On SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT: writes the raw frames at once (safe inside
// a signal handler), then a report with the symbolized stack trace through Boost.Stacktrace,
// then lets the signal end the process as it would have. Reports go to
// "$XDG_STATE_HOME/Quorlin/crashes/" (or "~/.local/state/Quorlin/crashes/").
class SignalCrashReporter final : public CrashReporter {
public:
    // An empty folder means the default one.
    explicit SignalCrashReporter(QString folder = {});

    void start() override;
    QStringList pendingReports() const override;

    const QString &folder() const { return m_folder; }
    static QString defaultFolder();

private:
    QString m_folder;
};
