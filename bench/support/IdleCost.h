#pragma once

// What a process costs while it sits idle, worked out one way for the idle benchmarks: CPU time
// and wake-ups (voluntary and involuntary context switches) over a stretch of time in which
// only the event loop runs.

#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace IdleCost {

struct Usage {
    double cpuSeconds = 0;
    long wakeUps = 0;
};

// This process's: Linux sums every thread into RUSAGE_SELF, pooled ones included.
inline Usage ownUsage() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto toSeconds = [](const timeval &time) {
        return double(time.tv_sec) + double(time.tv_usec) / 1e6;
    };
    return {toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime),
            usage.ru_nvcsw + usage.ru_nivcsw};
}

// Another process's: its CPU time counts every thread's (ended ones too); its context
// switches are each living thread's.
inline Usage processUsage(qint64 pid) {
    Usage usage;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // utime and stime are the 14th and 15th fields, the 12th and 13th after the name.
        if (fields.size() > 12) {
            usage.cpuSeconds =
                double(fields[11].toLongLong() + fields[12].toLongLong()) / sysconf(_SC_CLK_TCK);
        }
    }
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") ||
                line.startsWith("nonvoluntary_ctxt_switches:"))
                usage.wakeUps += line.mid(line.indexOf(':') + 1).trimmed().toLong();
        }
    }
    return usage;
}

// The length of each phase: `--seconds N`, at least 1, else `fallback`.
inline int secondsFromArguments(int argc, char **argv, int fallback = 30) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0) return std::max(1, std::atoi(argv[i + 1]));
    }
    return fallback;
}

// Lets the event loop run by itself, with nothing pumping it that would wake it.
inline void idle(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// One line of figures: the cost between `before` and `after` over `seconds`.
inline void report(const char *phase, const char *who, int seconds, const Usage &before,
                   const Usage &after) {
    const double cpu = after.cpuSeconds - before.cpuSeconds;
    const long wakeUps = after.wakeUps - before.wakeUps;
    std::printf("%-44s %-8s %3d s   CPU %7.3f s = %6.3f %% of a core   wake-ups %6ld = %6.2f /s\n",
                phase, who, seconds, cpu, 100.0 * cpu / seconds, wakeUps,
                double(wakeUps) / seconds);
    std::fflush(stdout);
}

}  // namespace IdleCost
