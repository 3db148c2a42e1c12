#include "platform/crash/SignalCrashReporter.h"

#include "platform/bundle/Bundle.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <boost/stacktrace.hpp>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

static const Log logger("CrashReporter");

namespace {

constexpr std::array fatalSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// The newest reports are named in the log at each start, one line each; older ones are only
// counted, so that a folder that was never cleared doesn't flood every start's log.
constexpr qsizetype kReportsNamed = 3;

// Exactly the names the handler gives: anything else in the folder is not a report of ours,
// and a name of someone else's choosing (with a line break, say) never reaches the log.
bool isReportName(const QString &name) {
    static const QRegularExpression pattern(QStringLiteral(R"(^crash-\d+-\d+\.(txt|dump)$)"));
    return pattern.match(name).hasMatch();
}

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

    // Symbolizing is not safe inside a signal handler; the dump above survives if it fails.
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

QString SignalCrashReporter::defaultFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/Quorlin/crashes");
}

QStringList SignalCrashReporter::pendingReports() const {
    QDir dir(m_folder);
    const auto entries =
        dir.entryInfoList({QStringLiteral("crash-*.txt"), QStringLiteral("crash-*.dump")},
                          QDir::Files, QDir::Time | QDir::Reversed);
    QSet<QString> withText;
    for (const QFileInfo &entry : entries) {
        if (entry.suffix() == QLatin1String("txt")) withText.insert(entry.completeBaseName());
    }
    QStringList reports;
    for (const QFileInfo &entry : entries) {
        if (!isReportName(entry.fileName())) continue;
        // A dump without its report is listed too: the report may have failed.
        if (entry.suffix() == QLatin1String("dump") &&
            withText.contains(entry.completeBaseName())) {
            continue;
        }
        reports << entry.absoluteFilePath();
    }
    return reports;
}

void SignalCrashReporter::start() {
    const QStringList reports = pendingReports();
    const qsizetype older = reports.size() - kReportsNamed;
    if (older > 0) {
        logger.warning(QStringLiteral("earlier runs crashed %1 more times; those reports are in %2")
                           .arg(older)
                           .arg(m_folder));
    }
    for (qsizetype i = std::max<qsizetype>(older, 0); i < reports.size(); ++i) {
        logger.warning("an earlier run crashed; its report is at " + reports[i]);
    }
    if (installed) return;
    if (!QDir().mkpath(m_folder)) {
        logger.error("no crash reports: can't make " + m_folder);
        return;
    }
    const QByteArray folder = QFile::encodeName(m_folder);
    if (std::size_t(folder.size()) >= sizeof reportFolder) {
        logger.error("no crash reports: the folder's path is too long");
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
