#pragma once

#include "app/core/logging/RingBuffer.h"
#include "platform/log/Log.h"

#include <QString>
#include <string>

// The log lines of this run that the debug tab shows and the feedback form attaches: the most
// recent 10,000, so that both see what just happened. The logging facility hands lines over on
// its background thread, in order; readers on the main thread first wait for the lines logged
// before the read, then take a consistent copy.
class MemoryLogRecorder final {
public:
    static constexpr std::size_t lineCount = 10000;

    MemoryLogRecorder();
    ~MemoryLogRecorder();
    MemoryLogRecorder(const MemoryLogRecorder &) = delete;
    MemoryLogRecorder &operator=(const MemoryLogRecorder &) = delete;

    // Starts receiving the lines of `minimum` severity and above; lines logged before are not
    // recorded. Attaching again replaces the earlier severity.
    void attach(LogLevel minimum);
    void detach();

    // Stores one formatted entry as one line: a line feed is appended unless the text already
    // ends with a line feed or a carriage return.
    void record(const std::string &text);

    // The held lines joined without separator, oldest first.
    QString text() const;
    // The same lines, newest first: the feedback form puts what just happened on top.
    QString textNewestFirst() const;

private:
    RingBuffer<std::string> m_data{lineCount};
    int m_recorderId = 0;
};
