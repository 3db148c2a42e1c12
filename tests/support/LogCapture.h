/*
 * Gathers log lines through a recorder registered for the object's lifetime and hands out copies
 * of them. The recorder's callback and the readers share one list under a mutex, and the filters
 * work on the snapshot that lines() returns.
 */
#pragma once

#include "platform/log/Log.h"

#include <QString>
#include <QStringList>
#include <mutex>
#include <string>

// Every log line written while it lives, as formatted for the log's destinations.
class LogCapture {
public:
    explicit LogCapture(LogLevel minimum = LogLevel::verbose) {
        m_recorder = Log::addRecorder(minimum, [this](LogLevel, const std::string &line) {
            std::lock_guard lock(m_mutex);
            m_lines.append(QString::fromStdString(line));
        });
    }
    // The callback holds a pointer to this object, so it is removed before the list goes.
    ~LogCapture() { Log::removeRecorder(m_recorder); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() {
        // Flushed before locking: the callback takes the same mutex, so a flush waiting for it
        // under the lock would never end.
        Log::flush();
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    QString text() { return lines().join('\n'); }
    // The lines that contain `part`.
    QStringList linesWith(const QString &part) { return lines().filter(part); }
    // The messages of one channel, without level, channel and call site.
    QStringList messages(const QString &channel) {
        const QString tag = '[' + channel + "] ";
        QStringList found;
        for (const QString &line : lines()) {
            const qsizetype start = line.indexOf(tag);
            if (start < 0) continue;
            const QString rest = line.mid(start + tag.size());
            // Searched from the end, so "[vpn] retry (2) now (a.cpp:5)" gives "retry (2) now" for
            // channel vpn.
            const qsizetype site = rest.lastIndexOf(QStringLiteral(" ("));
            found << (site < 0 ? rest : rest.left(site));
        }
        return found;
    }
    void clear() {
        Log::flush();
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    int m_recorder = 0;
    std::mutex m_mutex;
    QStringList m_lines;
};
