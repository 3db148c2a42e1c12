#pragma once

#include <QString>

class MemoryLogRecorder;

// The process's log destinations, configured once at launch: the console and the daily log
// files receive everything, the in-memory log debug and above, so that the trace line each
// operation begins with stays out of what the debug tab and the feedback form show.
class LoggingSetup final {
public:
    LoggingSetup() = delete;

    // Answers the folder of the log files, or an empty text when the folder can't be made
    // (logging then goes to the console and the memory only).
    static QString setUp(MemoryLogRecorder &memoryLog, const QString &bundleIdentifier);
};
