#include "platform/log/Log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <QDir>
#include <QStandardPaths>
#include <map>
#include <mutex>

namespace {

constexpr const char *kPattern = "%Y-%m-%d %H:%M:%S.%e %v (%!, %s:%#)";
constexpr const char *kConsolePattern = "%H:%M:%S.%e %^%v%$ (%!, %s:%#)";

spdlog::level::level_enum toSpd(LogLevel level) {
    switch (level) {
        case LogLevel::verbose:
            return spdlog::level::trace;
        case LogLevel::debug:
            return spdlog::level::debug;
        case LogLevel::info:
            return spdlog::level::info;
        case LogLevel::warning:
            return spdlog::level::warn;
        case LogLevel::error:
            return spdlog::level::err;
    }
    return spdlog::level::info;
}

LogLevel fromSpd(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
            return LogLevel::verbose;
        case spdlog::level::debug:
            return LogLevel::debug;
        case spdlog::level::info:
            return LogLevel::info;
        case spdlog::level::warn:
            return LogLevel::warning;
        default:
            return LogLevel::error;
    }
}

const char *levelName(LogLevel level) {
    switch (level) {
        case LogLevel::verbose:
            return "VERBOSE";
        case LogLevel::debug:
            return "DEBUG";
        case LogLevel::info:
            return "INFO";
        case LogLevel::warning:
            return "WARNING";
        case LogLevel::error:
            return "ERROR";
    }
    return "INFO";
}

class RecorderSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit RecorderSink(Log::Recorder recorder) : m_recorder(std::move(recorder)) {}

protected:
    void sink_it_(const spdlog::details::log_msg &message) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(message, formatted);
        std::string line(formatted.data(), formatted.size());
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        m_recorder(fromSpd(message.level), line);
    }
    void flush_() override {}

private:
    Log::Recorder m_recorder;
};

struct Destinations {
    std::shared_ptr<spdlog::sinks::dist_sink_mt> all =
        std::make_shared<spdlog::sinks::dist_sink_mt>();
    std::mutex mutex;
    spdlog::sink_ptr console;
    spdlog::sink_ptr files;
    std::map<int, spdlog::sink_ptr> recorders;
    int nextRecorder = 1;

    Destinations() {
        console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
        console->set_pattern(kConsolePattern);
        console->set_level(spdlog::level::info);
        all->add_sink(console);
    }
};

Destinations &destinations() {
    // Never destroyed: static Log channels may still write while the process exits.
    static Destinations *shared = new Destinations();
    return *shared;
}

}  // namespace

Log::Log(std::string_view channel) : m_channel(channel) {
    m_logger = std::make_shared<spdlog::logger>(m_channel, destinations().all);
    m_logger->set_level(spdlog::level::trace);
    m_logger->flush_on(spdlog::level::warn);
}

void Log::write(LogLevel level, const QString &message, SourceLocation where) const {
    const std::string text =
        std::string(levelName(level)) + " [" + m_channel + "] " + message.toStdString();
    m_logger->log(spdlog::source_loc{where.file, static_cast<int>(where.line), where.function},
                  toSpd(level), text);
}

void Log::verbose(const QString &message, SourceLocation where) const {
    write(LogLevel::verbose, message, where);
}
void Log::debug(const QString &message, SourceLocation where) const {
    write(LogLevel::debug, message, where);
}
void Log::info(const QString &message, SourceLocation where) const {
    write(LogLevel::info, message, where);
}
void Log::warning(const QString &message, SourceLocation where) const {
    write(LogLevel::warning, message, where);
}
void Log::error(const QString &message, SourceLocation where) const {
    write(LogLevel::error, message, where);
}
void Log::trace(SourceLocation where) const {
    write(LogLevel::verbose, QString::fromUtf8(where.function), where);
}

QString Log::setUp(const Setup &setup) {
    Destinations &d = destinations();
    std::lock_guard lock(d.mutex);
    d.console->set_level(toSpd(setup.consoleLevel));
    if (d.files) {
        d.all->remove_sink(d.files);
        d.files.reset();
    }
    if (setup.fileFolder.isEmpty() || !QDir().mkpath(setup.fileFolder)) return {};
    const QString path = QDir(setup.fileFolder).filePath("quorlin.log");
    try {
        d.files =
            std::make_shared<spdlog::sinks::daily_file_sink_mt>(path.toStdString(), 0, 0, false, 7);
    } catch (const spdlog::spdlog_ex &) {
        return {};
    }
    d.files->set_pattern(kPattern);
    d.files->set_level(toSpd(setup.fileLevel));
    d.all->add_sink(d.files);
    return setup.fileFolder;
}

int Log::addRecorder(LogLevel minimum, Recorder recorder) {
    Destinations &d = destinations();
    std::lock_guard lock(d.mutex);
    auto sink = std::make_shared<RecorderSink>(std::move(recorder));
    sink->set_pattern(kPattern);
    sink->set_level(toSpd(minimum));
    const int id = d.nextRecorder++;
    d.recorders[id] = sink;
    d.all->add_sink(sink);
    return id;
}

void Log::removeRecorder(int id) {
    Destinations &d = destinations();
    std::lock_guard lock(d.mutex);
    auto found = d.recorders.find(id);
    if (found == d.recorders.end()) return;
    d.all->remove_sink(found->second);
    d.recorders.erase(found);
}

void Log::flush() {
    destinations().all->flush();
}

QString Log::logFolder(const QString &bundleIdentifier) {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty()) state = QDir::homePath() + "/.local/state";
    const QString name =
        bundleIdentifier.isEmpty() ? QStringLiteral("MarrowvaneVPN") : bundleIdentifier;
    return state + "/Quorlin/logs/" + name;
}
