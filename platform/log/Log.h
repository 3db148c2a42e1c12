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

// One logging channel, usually one per source file, named after the file, since the unity build
// compiles several files as one:
//     static const Log connectionManagerLog("ConnectionManager");
//     connectionManagerLog.debug("connecting to " + address);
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

    // Receives each formatted line (without line end) at or above its level, in the order
    // logged, on the log's background thread (on the caller's after shutdown()). It must not
    // log itself nor call flush(): a full queue would wait for it.
    using Recorder = std::function<void(LogLevel level, const std::string &line)>;

    struct Setup {
        LogLevel consoleLevel = LogLevel::verbose;
        // Daily files kept 7 days, the user's only (files 0600, folder 0700); no files when
        // empty or when the folder can't be made.
        QString fileFolder;
        LogLevel fileLevel = LogLevel::verbose;
    };

    // Replaces the console and file destinations. Before the first call the console shows
    // info and above. Answers the folder the files go to, or an empty text without files.
    static QString setUp(const Setup &setup);
    // The recorder receives the lines logged after it is added.
    static int addRecorder(LogLevel minimum, Recorder recorder);
    // The recorder receives every line logged before it is removed.
    static void removeRecorder(int id);
    // Returns once every line logged so far is written to the files and the recorders. The
    // console is written at once; files and recorders on a background thread, through a
    // bounded queue that makes loggers wait when full rather than drop lines.
    static void flush();
    // Writes out every queued line and ends the background thread; lines logged later are
    // written by the caller at once. Runs by itself when the process exits through exit() or
    // main's return; call it on any other way out. Calling it twice does nothing.
    static void shutdown();
    // The log folder for a bundle identifier under the user's state folder.
    static QString logFolder(const QString &bundleIdentifier);

private:
    std::shared_ptr<spdlog::logger> m_logger;
    std::string m_channel;
};
