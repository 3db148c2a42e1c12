#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include "platform/runtime/SourceLocation.h"

namespace spdlog {
class logger;
}

enum class LogLevel { verbose, debug, info, warning, error };

// One logging channel, usually one per source file:
//     static const Log logger("ConnectionManager");
//     logger.debug("connecting to " + address);
// Every line carries the calling function, file and line.
class Log final {
public:
    explicit Log(std::string_view channel);

    void verbose(const QString &message, SourceLocation where = SourceLocation::current()) const;
    void debug(const QString &message, SourceLocation where = SourceLocation::current()) const;
    void info(const QString &message, SourceLocation where = SourceLocation::current()) const;
    void warning(const QString &message, SourceLocation where = SourceLocation::current()) const;
    void error(const QString &message, SourceLocation where = SourceLocation::current()) const;
    // The verbose line that begins an operation: the call site alone says which.
    void trace(SourceLocation where = SourceLocation::current()) const;

    void write(LogLevel level, const QString &message, SourceLocation where) const;

    // --- set-up of the process's destinations ---------------------------------------------

    // Receives each formatted line (without line end) at or above its level, on the logging
    // thread of the caller.
    using Recorder = std::function<void(LogLevel level, const std::string &line)>;

    struct Setup {
        LogLevel consoleLevel = LogLevel::verbose;
        // Daily files kept 7 days; no files when empty or when the folder can't be made.
        QString fileFolder;
        LogLevel fileLevel = LogLevel::verbose;
    };

    // Replaces the console and file destinations. Before the first call the console shows
    // info and above. Answers the folder the files go to, or an empty text without files.
    static QString setUp(const Setup &setup);
    static int addRecorder(LogLevel minimum, Recorder recorder);
    static void removeRecorder(int id);
    static void flush();
    // The log folder for a bundle identifier under the user's state folder.
    static QString logFolder(const QString &bundleIdentifier);

private:
    std::shared_ptr<spdlog::logger> m_logger;
    std::string m_channel;
};
