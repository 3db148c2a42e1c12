#include "platform/log/Log.h"

#include "platform/log/LogFiles.h"

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <QDir>
#include <QStandardPaths>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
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

// Counts the flushes that reach the background writer: a flush is queued behind every line
// logged before it, so once it is counted those lines are written.
class FlushCounter final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
    void waitFor(std::uint64_t ticket) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_done >= ticket; });
    }

protected:
    void sink_it_(const spdlog::details::log_msg &) override {}
    void flush_() override {
        std::lock_guard lock(m_mutex);
        ++m_done;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_done = 0;
};

// Lines waiting for the background writer; when full, loggers wait rather than lose lines.
// Each slot is allocated up front (a few hundred bytes), so the queue stays short: a writer
// that falls behind holds the logging thread back briefly instead.
constexpr std::size_t kQueueLength = 1024;

// Hands each line to the background writer, which writes the files and calls the recorders
// on its one thread, so they see the lines in the order they were logged. After shutdown the
// lines are written at once by the caller instead.
class BackgroundSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit BackgroundSink(std::shared_ptr<spdlog::sinks::dist_sink_mt> destinations)
        : m_destinations(std::move(destinations)),
          m_counter(std::make_shared<FlushCounter>()),
          m_pool(std::make_shared<spdlog::details::thread_pool>(kQueueLength, 1)) {
        // The counter last, so that a flush is counted once the destinations have flushed.
        m_writer = std::make_shared<spdlog::async_logger>(
            "background", spdlog::sinks_init_list{m_destinations, m_counter}, m_pool,
            spdlog::async_overflow_policy::block);
        m_writer->set_level(spdlog::level::trace);
    }

    // Waits until every line handed over so far is written and the files are flushed.
    void drain() {
        std::uint64_t ticket = 0;
        {
            std::lock_guard lock(mutex_);
            if (!m_pool) {
                m_destinations->flush();
                return;
            }
            ticket = postFlush();
        }
        m_counter->waitFor(ticket);
    }

    // Writes out what is queued and ends the background thread.
    void stop() {
        std::lock_guard lock(mutex_);
        if (!m_pool) return;
        m_writer->flush();
        // The pool's thread works through the queue before it ends; nobody else holds it.
        m_pool.reset();
        m_writer.reset();
        m_destinations->flush();
    }

protected:
    void sink_it_(const spdlog::details::log_msg &message) override {
        if (!m_pool) {
            m_destinations->log(message);
            if (message.level >= spdlog::level::warn) m_destinations->flush();
            return;
        }
        m_writer->log(message.time, message.source, message.level, message.payload);
        // Warnings and errors reach the disk at once, as they did when writing was direct.
        if (message.level >= spdlog::level::warn) postFlush();
    }
    void flush_() override {}

private:
    std::shared_ptr<spdlog::sinks::dist_sink_mt> m_destinations;
    std::shared_ptr<FlushCounter> m_counter;
    std::shared_ptr<spdlog::details::thread_pool> m_pool;
    std::shared_ptr<spdlog::async_logger> m_writer;
    std::uint64_t m_flushesPosted = 0;

    // Called with the sink's lock held, so tickets follow the order of the queue.
    std::uint64_t postFlush() {
        m_writer->flush();
        return ++m_flushesPosted;
    }
};

struct Destinations {
    // What every channel writes to: the console at once, the rest through the background.
    std::shared_ptr<spdlog::sinks::dist_sink_mt> all =
        std::make_shared<spdlog::sinks::dist_sink_mt>();
    // The files and the recorders, written on the background thread.
    std::shared_ptr<spdlog::sinks::dist_sink_mt> background =
        std::make_shared<spdlog::sinks::dist_sink_mt>();
    std::shared_ptr<BackgroundSink> queue = std::make_shared<BackgroundSink>(background);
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
        all->add_sink(queue);
        // Registered once the destinations exist, so it runs after the destructors of the
        // statics made later, which may still log.
        std::atexit(Log::shutdown);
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
    // Lines logged so far go to the files they were logged for.
    d.queue->drain();
    std::lock_guard lock(d.mutex);
    d.console->set_level(toSpd(setup.consoleLevel));
    if (d.files) {
        d.background->remove_sink(d.files);
        d.files.reset();
    }
    if (setup.fileFolder.isEmpty() || !LogFiles::makePrivateFolder(setup.fileFolder)) return {};
    const QString path = QDir(setup.fileFolder).filePath("quorlin.log");
    try {
        d.files = LogFiles::dailySink(path, 7);
    } catch (const spdlog::spdlog_ex &) {
        return {};
    }
    d.files->set_pattern(kPattern);
    d.files->set_level(toSpd(setup.fileLevel));
    d.background->add_sink(d.files);
    return setup.fileFolder;
}

int Log::addRecorder(LogLevel minimum, Recorder recorder) {
    Destinations &d = destinations();
    // Lines still queued were logged before the recorder came.
    d.queue->drain();
    std::lock_guard lock(d.mutex);
    auto sink = std::make_shared<RecorderSink>(std::move(recorder));
    sink->set_pattern(kPattern);
    sink->set_level(toSpd(minimum));
    const int id = d.nextRecorder++;
    d.recorders[id] = sink;
    d.background->add_sink(sink);
    return id;
}

void Log::removeRecorder(int id) {
    Destinations &d = destinations();
    // The recorder gets every line logged before it goes.
    d.queue->drain();
    std::lock_guard lock(d.mutex);
    auto found = d.recorders.find(id);
    if (found == d.recorders.end()) return;
    d.background->remove_sink(found->second);
    d.recorders.erase(found);
}

void Log::flush() {
    destinations().queue->drain();
}

void Log::shutdown() {
    destinations().queue->stop();
}

QString Log::logFolder(const QString &bundleIdentifier) {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty()) state = QDir::homePath() + "/.local/state";
    const QString name =
        bundleIdentifier.isEmpty() ? QStringLiteral("MarrowvaneVPN") : bundleIdentifier;
    return state + "/Quorlin/logs/" + name;
}
