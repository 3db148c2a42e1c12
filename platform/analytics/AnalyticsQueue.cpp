/*
 * Keeps a deque of records in step with a journal file. load() replays the file into the deque;
 * append() and pop() change the deque first and then journal the same change, and rewrite()
 * replaces the file with just what is held. m_journalLines is weighed against the number of
 * records to decide when to rewrite. With an empty path the file steps return early and the deque
 * works alone.
 */
#include "platform/analytics/AnalyticsQueue.h"

#include "platform/defaults/AtomicFile.h"
#include "platform/input/OutsideFile.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFileInfo>

static const Log analyticsQueueLog("AnalyticsQueue");

namespace {

// A journal this many times longer than the queue (plus some slack) is rewritten.
constexpr std::size_t kCompactFactor = 2;
// With 10 records held, the journal is rewritten once it passes 2 * 10 + 1000 = 1020 lines; the
// slack keeps a short queue from being rewritten at nearly every change.
constexpr std::size_t kCompactSlack = 1000;

}  // namespace

// A capacity of zero becomes one, or append() would drop the very record it had just added.
AnalyticsQueue::AnalyticsQueue(QString path, std::size_t capacity)
    : m_path(std::move(path)), m_capacity(capacity == 0 ? 1 : capacity) {}

void AnalyticsQueue::load() {
    m_records.clear();
    m_journalLines = 0;
    if (m_path.isEmpty()) return;
    m_file.close();
    OutsideFile file = OutsideFile::read(m_path, maxJournalBytes);
    if (file.problem() == OutsideFile::Problem::missing) return;
    if (file.problem()) {
        analyticsQueueLog.error("can't read the analytics queue " + m_path + ": " +
                                file.problemText());
    }
    // An unreadable file is left as it is, not overwritten; the queue just starts empty.
    if (file.problem() == OutsideFile::Problem::unreadable) return;
    // Anything else that is no journal is replaced by an empty one below: a FIFO there would
    // hold up every append.
    const QByteArray &bytes = file.bytes();
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', at);
        ++m_journalLines;
        // A line without its break is the cut-off end of an interrupted write.
        if (end < 0) break;
        const QByteArrayView line(bytes.constData() + at, end - at);
        at = end + 1;
        if (line.startsWith('+')) {
            m_records.emplace_back(line.sliced(1).toByteArray());
        } else if (line.startsWith('-')) {
            // Lines "+a", "+b", "-1", "+c" leave b and c. The emptiness check ends the loop early
            // when a damaged count is larger than what is held.
            bool ok = false;
            const qulonglong count = line.sliced(1).toULongLong(&ok);
            if (!ok) continue;
            for (qulonglong i = 0; i < count && !m_records.empty(); ++i) m_records.pop_front();
        }
    }
    // The journal records its own drops; a smaller capacity than before drops the oldest.
    while (m_records.size() > m_capacity) m_records.pop_front();
    // Start from a clean journal: a torn line must not swallow the next append.
    rewrite();
}

void AnalyticsQueue::append(const QByteArray &record) {
    m_records.push_back(record);
    journal('+' + record + '\n');
    // With room for two and a, b held, adding c journals "+c" and then "-1". If the process stops
    // between the two, load() finds one record too many and trims it, so nothing newer is lost.
    if (m_records.size() > m_capacity) {
        m_records.pop_front();
        ++m_dropped;
        journal("-1\n");
    }
    compactIfLarge();
}

QList<QByteArray> AnalyticsQueue::front(std::size_t count) const {
    QList<QByteArray> result;
    const std::size_t n = std::min(count, m_records.size());
    result.reserve(qsizetype(n));
    for (std::size_t i = 0; i < n; ++i) result.append(m_records[i]);
    return result;
}

void AnalyticsQueue::pop(std::size_t count) {
    const std::size_t n = std::min(count, m_records.size());
    if (n == 0) return;
    m_records.erase(m_records.begin(), m_records.begin() + std::ptrdiff_t(n));
    // Rewriting an emptied queue deletes the journal, so no drop line is needed.
    if (m_records.empty()) {
        rewrite();
        return;
    }
    journal('-' + QByteArray::number(qulonglong(n)) + '\n');
    compactIfLarge();
}

void AnalyticsQueue::clear() {
    m_records.clear();
    rewrite();
}

void AnalyticsQueue::journal(const QByteArray &line) {
    if (m_path.isEmpty()) return;
    // Opened only when there is something to write, and again after each rewrite(), which closes
    // the file.
    if (!m_file.isOpen()) {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        m_file.setFileName(m_path);
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            analyticsQueueLog.error("can't write the analytics queue " + m_path + ": " +
                                    m_file.errorString());
            return;
        }
        m_file.setPermissions(AtomicFile::ownerOnly);
    }
    m_file.write(line);
    // Hands the line to the system now, so that it isn't lost in Qt's buffer if the process
    // crashes.
    m_file.flush();
    ++m_journalLines;
}

void AnalyticsQueue::compactIfLarge() {
    if (m_journalLines > kCompactFactor * m_records.size() + kCompactSlack) rewrite();
}

void AnalyticsQueue::rewrite() {
    m_journalLines = 0;
    if (m_path.isEmpty()) return;
    // The next journal() must open the path afresh: a handle kept open could go on writing to a
    // file no longer found there.
    m_file.close();
    if (m_records.empty()) {
        QFile::remove(m_path);
        return;
    }
    QByteArray bytes;
    for (const QByteArray &record : m_records) bytes += '+' + record + '\n';
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const AtomicFileResult result = AtomicFile::write(m_path, bytes);
    if (!result.ok()) analyticsQueueLog.error("can't rewrite the analytics queue: " + result.error);
    m_journalLines = m_records.size();
}
