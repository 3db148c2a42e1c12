/*
 * Checks a path before and after opening it, then works through the descriptor alone, so a later
 * change at the path can't swap the file. An object leaves open() with either an open descriptor
 * or a recorded problem, and bytes() reads from that descriptor at once through read() or later on
 * demand. Failures go through fail(), which leaves neither descriptor nor bytes behind.
 */
#include "platform/input/OutsideFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <utility>

// The source is left with -1, so only one of the two destructors closes the descriptor.
OutsideFile::OutsideFile(OutsideFile &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_size(other.m_size),
      m_maxBytes(other.m_maxBytes),
      m_problem(other.m_problem),
      m_errno(other.m_errno),
      m_read(other.m_read),
      m_bytes(std::move(other.m_bytes)) {}

OutsideFile &OutsideFile::operator=(OutsideFile &&other) noexcept {
    // Without this check a self-move would close the descriptor and then keep its number.
    if (this == &other) return *this;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    m_size = other.m_size;
    m_maxBytes = other.m_maxBytes;
    m_problem = other.m_problem;
    m_errno = other.m_errno;
    m_read = other.m_read;
    m_bytes = std::move(other.m_bytes);
    return *this;
}

OutsideFile::~OutsideFile() {
    if (m_fd >= 0) ::close(m_fd);
}

// The error arrives by value, so the close below can't change the number that is kept.
void OutsideFile::fail(Problem problem, int error) {
    m_problem = problem;
    m_errno = error;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_bytes.clear();
}

namespace {

OutsideFile::Problem problemOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return OutsideFile::Problem::missing;
        case ELOOP:
            // open() gives this for a link under O_NOFOLLOW, and stat() for links that lead in a
            // circle.
            return OutsideFile::Problem::notRegularFile;
        default:
            return OutsideFile::Problem::unreadable;
    }
}

}  // namespace

OutsideFile OutsideFile::open(const QString &path, qint64 maxBytes, Links links) {
    OutsideFile file;
    file.m_maxBytes = maxBytes;
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty()) {
        file.fail(Problem::missing, ENOENT);
        return file;
    }
    // Looked at first, so that a device or a FIFO is not even opened.
    struct stat info {};
    // lstat describes the link itself, so a refused link fails the regular file test below.
    const int looked = links == Links::followed ? ::stat(native.constData(), &info)
                                                : ::lstat(native.constData(), &info);
    if (looked != 0) {
        file.fail(problemOf(errno), errno);
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        file.fail(Problem::notRegularFile);
        return file;
    }
    // O_NOFOLLOW guards the last part of the path only; links among its folders are still
    // followed.
    const int flags =
        O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == Links::refused ? O_NOFOLLOW : 0);
    file.m_fd = ::open(native.constData(), flags);
    if (file.m_fd < 0) {
        file.fail(problemOf(errno), errno);
        return file;
    }
    if (::fstat(file.m_fd, &info) != 0) {
        file.fail(Problem::unreadable, errno);
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        file.fail(Problem::notRegularFile);
        return file;
    }
    // A file of exactly the cap passes.
    if (info.st_size > maxBytes) {
        file.fail(Problem::tooLarge);
        return file;
    }
    file.m_size = info.st_size;
    return file;
}

OutsideFile OutsideFile::read(const QString &path, qint64 maxBytes, Links links) {
    OutsideFile file = open(path, maxBytes, links);
    file.bytes();
    return file;
}

const QByteArray &OutsideFile::bytes() {
    if (m_read || m_fd < 0) return m_bytes;
    m_read = true;
    // One byte past the cap tells a file that grew past it.
    m_bytes = QByteArray(qsizetype(std::min(m_size, m_maxBytes) + 1), Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        // Tested before reading, since a read into zero bytes returns 0 and would pass for the end
        // of the file. With a cap of 100, a 10-byte file starts with 11 bytes of room; if it
        // grows, the room becomes 22, 44, 88, then 101, and filling the 101st byte means too
        // large.
        if (total == m_bytes.size()) {
            if (total > m_maxBytes) {
                fail(Problem::tooLarge);
                return m_bytes;
            }
            m_bytes.resize(qsizetype(std::min(2 * total, m_maxBytes + 1)));
        }
        const ssize_t got = ::read(m_fd, m_bytes.data() + total, size_t(m_bytes.size() - total));
        if (got == 0) break;
        if (got < 0) {
            // Nothing was read, so the same offset is tried again.
            if (errno == EINTR) continue;
            fail(Problem::unreadable, errno);
            return m_bytes;
        }
        total += got;
    }
    m_bytes.truncate(qsizetype(total));
    ::close(m_fd);
    // Keeps the destructor from closing the number again; isOpen() is false from here on, though
    // the read succeeded.
    m_fd = -1;
    return m_bytes;
}

QString OutsideFile::problemText() const {
    if (!m_problem) return {};
    switch (*m_problem) {
        case Problem::missing:
            return QStringLiteral("no such file");
        case Problem::notRegularFile:
            return QStringLiteral("not a regular file");
        case Problem::tooLarge:
            return QStringLiteral("larger than %1 bytes").arg(m_maxBytes);
        case Problem::unreadable:
            return m_errno ? qt_error_string(m_errno) : QStringLiteral("can't be read");
    }
    return {};
}
