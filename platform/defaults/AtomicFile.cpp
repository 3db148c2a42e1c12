#include "platform/defaults/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace {

mode_t toMode(QFileDevice::Permissions permissions) {
    mode_t mode = 0;
    // Qt's owner bits are what the file's owner gets; its "user" bits mean the current
    // user, which for a file we create is the owner too.
    if (permissions & (QFileDevice::ReadOwner | QFileDevice::ReadUser)) mode |= S_IRUSR;
    if (permissions & (QFileDevice::WriteOwner | QFileDevice::WriteUser)) mode |= S_IWUSR;
    if (permissions & (QFileDevice::ExeOwner | QFileDevice::ExeUser)) mode |= S_IXUSR;
    if (permissions & QFileDevice::ReadGroup) mode |= S_IRGRP;
    if (permissions & QFileDevice::WriteGroup) mode |= S_IWGRP;
    if (permissions & QFileDevice::ExeGroup) mode |= S_IXGRP;
    if (permissions & QFileDevice::ReadOther) mode |= S_IROTH;
    if (permissions & QFileDevice::WriteOther) mode |= S_IWOTH;
    if (permissions & QFileDevice::ExeOther) mode |= S_IXOTH;
    return mode;
}

QString failure(const char *step, int error) {
    return QStringLiteral("%1: %2").arg(QLatin1StringView(step), qt_error_string(error));
}

bool writeAll(int fd, const QByteArray &data) {
    const char *next = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write that makes no progress would loop for ever; the disk is full.
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

// Some file systems cannot sync a folder; the rename is then as durable as they make it.
bool syncFolder(const QByteArray &folder, int &error) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    error = errno;
    ::close(fd);
    return synced;
}

}  // namespace

AtomicFileResult AtomicFile::write(const QString &path, const QByteArray &data,
                                   QFileDevice::Permissions permissions) {
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    QByteArray temporary =
        QFile::encodeName(info.absolutePath() + "/." + info.fileName()) + ".XXXXXX";

    // Created 0600, so nobody else can open it before its permissions are set.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return {failure("cannot create a temporary file", errno)};

    const auto abandon = [&](const char *step) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        return AtomicFileResult{failure(step, error)};
    };
    if (::fchmod(fd, toMode(permissions)) != 0) return abandon("cannot set the permissions");
    if (!writeAll(fd, data)) return abandon("cannot write");
    // Delayed allocation reports a full disk only here.
    if (::fsync(fd) != 0) return abandon("cannot write to the disk");
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return {failure("cannot write to the disk", error)};
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return {failure("cannot replace the file", error)};
    }
    int error = 0;
    if (!syncFolder(folder, error)) return {failure("cannot sync the folder", error)};
    return {};
}
