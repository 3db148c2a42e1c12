#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <deque>

// Records waiting to be sent, kept in memory and in a journal file so that they survive a
// restart. Every change is one line appended to the journal ("+" and a record, or "-" and a
// count taken from the front), so recording costs the caller one short write; the journal is
// rewritten whole only when it has grown well past what it holds. A cut-off last line, as a
// crash leaves it, is ignored when the journal is read back.
//
// The queue holds at most `capacity` records: appending to a full queue drops the oldest.
// The journal is read back only when it is a regular file of at most `maxJournalBytes`;
// anything else there is replaced by an empty journal.
class AnalyticsQueue final {
public:
    // Far more than twice the capacity's worth of events, which is as long as a journal gets
    // before it is rewritten.
    static constexpr qint64 maxJournalBytes = 64 * 1024 * 1024;

    // Empty path: memory only.
    AnalyticsQueue(QString path, std::size_t capacity);
    AnalyticsQueue(const AnalyticsQueue &) = delete;
    AnalyticsQueue &operator=(const AnalyticsQueue &) = delete;

    // Replaces what the queue holds with what its journal holds.
    void load();
    // A record is one line of JSON: it must not contain a line break.
    void append(const QByteArray &record);
    QList<QByteArray> front(std::size_t count) const;
    void pop(std::size_t count);
    void clear();

    std::size_t size() const { return m_records.size(); }
    bool isEmpty() const { return m_records.empty(); }
    std::size_t capacity() const { return m_capacity; }
    // Records dropped for want of room since the queue was made.
    std::size_t droppedCount() const { return m_dropped; }

private:
    void journal(const QByteArray &line);
    void compactIfLarge();
    void rewrite();

    QString m_path;
    std::size_t m_capacity;
    std::deque<QByteArray> m_records;
    std::size_t m_journalLines = 0;
    std::size_t m_dropped = 0;
    QFile m_file;
};
