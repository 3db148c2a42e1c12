#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A file that comes from outside the program (a setting an installer left, a journal, a file
// the user picked), read without trusting it: only a regular file, at most a cap, and never
// waiting on the path. Opening a FIFO for reading would wait for a writer and hold up the
// caller (the start, say); the open doesn't wait even when something else takes the path's
// place after it was looked at, and the type and size are those of the file opened.
class OutsideFile final {
public:
    enum class Problem {
        // Nothing at the path.
        missing,
        // A folder, a FIFO, a device, a socket; or a link where links are refused.
        notRegularFile,
        // Larger than the cap when opened, or by the time it is read.
        tooLarge,
        // There, but the permissions or the file system refuse it.
        unreadable,
    };
    enum class Links { followed, refused };

    OutsideFile() = default;
    OutsideFile(OutsideFile &&other) noexcept;
    OutsideFile &operator=(OutsideFile &&other) noexcept;
    OutsideFile(const OutsideFile &) = delete;
    OutsideFile &operator=(const OutsideFile &) = delete;
    ~OutsideFile();

    // Opens `path` for reading, or says why not.
    static OutsideFile open(const QString &path, qint64 maxBytes, Links links = Links::followed);
    // Opens and reads the file whole.
    static OutsideFile read(const QString &path, qint64 maxBytes, Links links = Links::followed);

    bool isOpen() const { return m_fd >= 0; }
    std::optional<Problem> problem() const { return m_problem; }
    // Why the file can't be read, in a few words (the system's text where it gave one).
    QString problemText() const;
    // The size the file had when it was opened.
    qint64 size() const { return m_size; }

    // The bytes, after read(); or reads them now from an open file, to its end and no further
    // than the cap: a file that grew past the cap meanwhile is refused as too large.
    const QByteArray &bytes();

private:
    void fail(Problem problem, int error = 0);

    int m_fd = -1;
    qint64 m_size = 0;
    qint64 m_maxBytes = 0;
    std::optional<Problem> m_problem;
    int m_errno = 0;
    bool m_read = false;
    QByteArray m_bytes;
};
