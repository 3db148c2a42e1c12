#include "platform/log/LogFiles.h"

#include <fcntl.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Creates the file before the sink's fopen does, so it never exists with the umask's mode,
// when another user could open it and keep reading what is written later.
void createPrivately(const spdlog::filename_t &name) {
    const int fd =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, kFileMode);
    if (fd >= 0) ::close(fd);
}

}  // namespace

bool LogFiles::makePrivateFolder(const QString &path) {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList parts = absolute.split('/', Qt::SkipEmptyParts);
    QString current;
    for (const QString &part : parts) {
        current += '/' + part;
        const QByteArray name = QFile::encodeName(current);
        if (::mkdir(name.constData(), kFolderMode) == 0) {
            // The umask may have taken the owner's bits too.
            ::chmod(name.constData(), kFolderMode);
        } else if (errno != EEXIST) {
            return false;
        }
    }
    if (!QFileInfo(absolute).isDir()) return false;
    if (::chmod(QFile::encodeName(absolute).constData(), kFolderMode) != 0) return false;
    // Files of earlier runs, made before their folder was private.
    const QDir folder(absolute);
    for (const QString &file : folder.entryList(QDir::Files | QDir::Hidden)) {
        ::chmod(QFile::encodeName(folder.filePath(file)).constData(), kFileMode);
    }
    return true;
}

std::shared_ptr<spdlog::sinks::sink> LogFiles::dailySink(const QString &path,
                                                         std::uint16_t keepDays) {
    spdlog::file_event_handlers handlers;
    handlers.before_open = createPrivately;
    // A file that was there already keeps its mode through open; make it private as well.
    handlers.after_open = [](const spdlog::filename_t &, std::FILE *file) {
        ::fchmod(::fileno(file), kFileMode);
    };
    return std::make_shared<spdlog::sinks::daily_file_sink_mt>(path.toStdString(), 0, 0, false,
                                                               keepDays, handlers);
}
