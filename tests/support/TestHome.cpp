/*
 * Moves the home variables into a temporary directory for as long as a TestHome lives, and lets
 * tests wait for asynchronous work by running the event loop until a condition holds.
 */
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <algorithm>

namespace {
const char *const kVariables[5] = {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME",
                                   "XDG_CACHE_HOME"};
// Paired by index with kVariables: entry 0 makes HOME the temporary directory itself.
const char *const kSubfolders[5] = {"", "/.config", "/.local/state", "/.local/share", "/.cache"};
}  // namespace

TestHome::TestHome() {
    for (int i = 0; i < 5; ++i) {
        m_saved[i] = qgetenv(kVariables[i]);
        const QString folder = m_dir.path() + kSubfolders[i];
        QDir().mkpath(folder);
        qputenv(kVariables[i], folder.toUtf8());
    }
}

TestHome::~TestHome() {
    for (int i = 0; i < 5; ++i) qputenv(kVariables[i], m_saved[i]);
}

// Read once per process; an unset, unreadable, zero or negative value counts as 1.
int testTimeScale() {
    // Under emulation (the kernel-ESP stage's virtual machine) everything takes several times
    // as long: QUORLIN_TEST_TIME_SCALE stretches every wait.
    static const int scale = std::max(1, qEnvironmentVariableIntValue("QUORLIN_TEST_TIME_SCALE"));
    return scale;
}

bool waitUntil(const std::function<bool()> &predicate, int timeoutMs) {
    // Widened before multiplying so that a long wait cannot overflow: 5000 ms at scale 4 is 20000
    // ms.
    QDeadlineTimer deadline(qint64(timeoutMs) * testTimeScale());
    // The predicate is asked before the deadline, so a result from the last round of events still
    // counts.
    while (!predicate()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}
