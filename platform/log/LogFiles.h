#pragma once

#include <QString>
#include <cstdint>
#include <memory>

namespace spdlog::sinks {
class sink;
}

// The log's files and folder are the user's only (0600 and 0700): they say when and where
// the user connected. Kept apart from Log so that rotation can be tested on its own.
class LogFiles final {
public:
    LogFiles() = delete;

    // Makes the folder and any missing folders above it 0700, and takes group and world
    // access away from the folder itself and the files already in it.
    static bool makePrivateFolder(const QString &path);

    // Daily files "<base>_<yyyy-MM-dd>.<extension>" next to `path`, rotated at midnight and
    // kept `keepDays` days; every file, rotated ones included, is created 0600. Throws
    // spdlog::spdlog_ex when the first file can't be opened.
    static std::shared_ptr<spdlog::sinks::sink> dailySink(const QString &path,
                                                          std::uint16_t keepDays);
};
