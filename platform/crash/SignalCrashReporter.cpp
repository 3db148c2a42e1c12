#include "platform/crash/SignalCrashReporter.h"

#include "platform/bundle/Bundle.h"
#include "platform/log/Log.h"
#include "platform/runtime/Scheduler.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <boost/stacktrace.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

static const Log signalCrashReporterLog("CrashReporter");

namespace {

constexpr std::array fatalSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// The newest reports are named in the log at each start, one line each; older
// ones are only counted, so that a folder that was never cleared doesn't flood
// every start's log.
constexpr qsizetype kReportsNamed = 3;

// The older reports go a few at a time, each turn of the main queue short however many there
// are and however slow the disk: a turn ends after a few milliseconds.
constexpr double kRemovalInterval = 0.01;
constexpr std::chrono::milliseconds kRemovalTurn{3};
constexpr int kEntriesReadAtOnce = 1024;

// A report as its name tells it. Exactly the names the handler gives
// ("crash-<seconds>-<pid>" with ".txt" or ".dump", numbers without leading
// zeros): anything else in the folder is not a report of ours, and a name of
// someone else's choosing (with a line break, say) never reaches the log.
struct ReportName {
    qint64 time = 0;
    qint64 pid = 0;
    bool text = false;

    std::pair<qint64, qint64> crash() const { return {time, pid}; }
    QString fileName() const {
        return QStringLiteral("crash-%1-%2.%3")
            .arg(time)
            .arg(pid)
            .arg(text ? QStringLiteral("txt") : QStringLiteral("dump"));
    }
};

bool readNumber(const char *&at, qint64 &into) {
    const char *const first = at;
    qint64 value = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        // No number of the handler's is that long, or starts with a zero.
        if (at - first >= 18 || (at > first && *first == '0')) return false;
        value = value * 10 + (*at - '0');
    }
    into = value;
    return at > first;
}

std::optional<ReportName> reportName(const char *name) {
    static constexpr char prefix[] = "crash-";
    if (std::strncmp(name, prefix, sizeof prefix - 1) != 0) return std::nullopt;
    const char *at = name + sizeof prefix - 1;
    ReportName report;
    if (!readNumber(at, report.time) || *at != '-') return std::nullopt;
    ++at;
    if (!readNumber(at, report.pid)) return std::nullopt;
    if (std::strcmp(at, ".txt") == 0) {
        report.text = true;
    } else if (std::strcmp(at, ".dump") != 0) {
        return std::nullopt;
    }
    return report;
}

// The reports in the folder, oldest first, from their names alone: neither a
// report's contents nor its times are read. A crash counts once; its text
// stands for it, and its dump where the text is missing (the report may have
// failed).
std::vector<ReportName> reportsIn(const QString &folder) {
    std::vector<ReportName> names;
    DIR *const dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return names;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_type == DT_DIR) continue;
        if (const auto name = reportName(entry->d_name)) names.push_back(*name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), [](const ReportName &a, const ReportName &b) {
        return std::tie(a.time, a.pid, a.text) < std::tie(b.time, b.pid, b.text);
    });
    // Of a crash's two names the text sorts last and is kept.
    std::size_t kept = 0;
    for (const ReportName &name : names) {
        if (kept > 0 && names[kept - 1].crash() == name.crash()) --kept;
        names[kept++] = name;
    }
    names.resize(kept);
    return names;
}

// The older reports being removed: the folder stays open between the turns.
struct Removal {
    Removal(DIR *opened, std::pair<qint64, qint64> before) : dir(opened), cutoff(before) {}
    Removal(const Removal &) = delete;
    Removal &operator=(const Removal &) = delete;
    ~Removal() { finish(); }

    // False once the folder has been read to its end.
    bool step() {
        const auto end = std::chrono::steady_clock::now() + kRemovalTurn;
        for (int read = 0; read < kEntriesReadAtOnce; ++read) {
            const dirent *entry = dir ? ::readdir(dir) : nullptr;
            if (!entry) {
                finish();
                return false;
            }
            const auto name = reportName(entry->d_name);
            if (!name || name->crash() >= cutoff) continue;
            if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
            if (std::chrono::steady_clock::now() >= end) break;
        }
        return true;
    }

    void finish() {
        if (dir) ::closedir(dir);
        dir = nullptr;
    }

    DIR *dir;
    std::pair<qint64, qint64> cutoff;
    qint64 removed = 0;
};

// Prepared before any crash: the handler must not allocate to find its folder.
char reportFolder[4096];
char programVersion[128];
bool installed = false;

void writeAll(int fd, const char *text, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0) return;
        text += written;
        length -= std::size_t(written);
    }
}

void writeText(int fd, const char *text) {
    writeAll(fd, text, std::strlen(text));
}

void fatalSignalHandler(int signal) {
    // Back to the default first, so a fault inside the handler ends the process.
    std::signal(signal, SIG_DFL);
    char base[4300];
    std::snprintf(base, sizeof base, "%s/crash-%lld-%d", reportFolder,
                  static_cast<long long>(std::time(nullptr)), static_cast<int>(::getpid()));
    char path[4400];
    std::snprintf(path, sizeof path, "%s.dump", base);
    boost::stacktrace::safe_dump_to(path);

    // Symbolizing is not safe inside a signal handler; the dump above survives if
    // it fails.
    std::snprintf(path, sizeof path, "%s.txt", base);
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char header[256];
        std::snprintf(header, sizeof header, "Quorlin %s crashed with signal %d (%s)\n\n",
                      programVersion, signal, strsignal(signal));
        writeText(fd, header);
        std::ostringstream trace;
        trace << boost::stacktrace::stacktrace();
        const std::string text = trace.str();
        writeAll(fd, text.data(), text.size());
        ::close(fd);
    }
    std::raise(signal);
}

}  // namespace

SignalCrashReporter::SignalCrashReporter(QString folder)
    : m_folder(folder.isEmpty() ? defaultFolder() : std::move(folder)) {}

SignalCrashReporter::~SignalCrashReporter() {
    if (m_removal) m_removal->invalidate();
}

QString SignalCrashReporter::defaultFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/Quorlin/crashes");
}

QStringList SignalCrashReporter::pendingReports() const {
    const QDir dir(m_folder);
    QStringList reports;
    for (const ReportName &report : reportsIn(m_folder)) {
        reports << dir.absoluteFilePath(report.fileName());
    }
    return reports;
}

void SignalCrashReporter::start() {
    const std::vector<ReportName> reports = reportsIn(m_folder);
    const qsizetype count = qsizetype(reports.size());
    const qsizetype older = count - kReportsNamed;
    if (older > 0 && count > keptReports) {
        signalCrashReporterLog.warning(
            QStringLiteral("earlier runs crashed %1 more times; the newest %2 of those "
                           "reports are in %3, the other %4 are removed")
                .arg(QString::number(older), QString::number(keptReports - kReportsNamed), m_folder,
                     QString::number(count - keptReports)));
    } else if (older > 0) {
        signalCrashReporterLog.warning(
            QStringLiteral("earlier runs crashed %1 more times; those reports are in %2")
                .arg(QString::number(older), m_folder));
    }
    const QDir dir(m_folder);
    for (qsizetype i = std::max<qsizetype>(older, 0); i < count; ++i) {
        signalCrashReporterLog.warning("an earlier run crashed; its report is at " +
                                       dir.absoluteFilePath(reports[std::size_t(i)].fileName()));
    }
    if (count > keptReports) {
        const ReportName &oldestKept = reports[std::size_t(count - keptReports)];
        removeOlderThan(oldestKept.time, oldestKept.pid);
    }
    if (installed) return;
    if (!QDir().mkpath(m_folder)) {
        signalCrashReporterLog.error("no crash reports: can't make " + m_folder);
        return;
    }
    const QByteArray folder = QFile::encodeName(m_folder);
    if (std::size_t(folder.size()) >= sizeof reportFolder) {
        signalCrashReporterLog.error("no crash reports: the folder's path is too long");
        return;
    }
    std::memcpy(reportFolder, folder.constData(), std::size_t(folder.size()) + 1);
    const QByteArray version = (Bundle::version() + " (" + Bundle::build() + ")").toUtf8();
    std::snprintf(programVersion, sizeof programVersion, "%s", version.constData());

    // The handler runs on its own stack, so a stack overflow still gets a report.
    static std::array<char, 1 << 16> alternateStack;
    stack_t stack{};
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = fatalSignalHandler;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : fatalSignals) ::sigaction(signal, &action, nullptr);
    installed = true;
}

void SignalCrashReporter::removeOlderThan(qint64 time, qint64 pid) {
    if (m_removal) m_removal->invalidate();
    m_removal.reset();
    DIR *const dir = ::opendir(QFile::encodeName(m_folder).constData());
    if (!dir) return;
    auto removal = std::make_shared<Removal>(dir, std::pair(time, pid));
    m_removal = Scheduler::shared().scheduledTimer(kRemovalInterval, true, [removal](Timer &timer) {
        if (removal->step()) return;
        signalCrashReporterLog.info(
            QStringLiteral("removed %1 older crash reports").arg(removal->removed));
        timer.invalidate();
    });
}
