/*
 * Collects log lines through a callback registered with Log, which writes into the ring buffer;
 * both text readers flush Log before they copy and join the lines.
 */
#include "app/core/logging/MemoryLogRecorder.h"

namespace {

QString joined(const std::vector<std::string> &lines) {
    std::size_t size = 0;
    for (const std::string &line : lines) size += line.size();
    std::string all;
    all.reserve(size);
    for (const std::string &line : lines) all += line;
    return QString::fromStdString(all);
}

}  // namespace

MemoryLogRecorder::MemoryLogRecorder() = default;

MemoryLogRecorder::~MemoryLogRecorder() {
    // The registered callback captures this object, so it has to be removed before the buffer is
    // destroyed.
    detach();
}

void MemoryLogRecorder::attach(LogLevel minimum) {
    detach();
    m_recorderId =
        Log::addRecorder(minimum, [this](LogLevel, const std::string &line) { record(line); });
}

void MemoryLogRecorder::detach() {
    // Zero means not attached, which makes a repeated detach, or one before the first attach, do
    // nothing.
    if (m_recorderId == 0) return;
    Log::removeRecorder(m_recorderId);
    m_recorderId = 0;
}

void MemoryLogRecorder::record(const std::string &text) {
    if (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        m_data.write(text);
        return;
    }
    m_data.write(text + '\n');
}

QString MemoryLogRecorder::text() const {
    Log::flush();
    return joined(m_data.oldestFirst());
}

QString MemoryLogRecorder::textNewestFirst() const {
    Log::flush();
    return joined(m_data.newestFirst());
}
