#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <functional>
#include <future>

// A FIFO at `path`, as a hostile or unlucky file system leaves one where a file is expected.
inline bool makeFifo(const QString &path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Runs `work` on a thread of its own and tells whether it ended within `patience` without a
// writer coming to any of the FIFOs. Work that waits on one instead (an open for reading waits
// for a writer) is let go: a writer opens each FIFO and closes it again until the work has
// ended, so that a test of a fault ends as a failure, not as a hang.
inline bool endsWithoutAWriter(const QStringList &fifos, const std::function<void()> &work,
                               std::chrono::milliseconds patience = std::chrono::seconds(5)) {
    std::future<void> done = std::async(std::launch::async, work);
    if (done.wait_for(patience) == std::future_status::ready) {
        done.get();
        return true;
    }
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        for (const QString &fifo : fifos) {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    }
    done.get();
    return false;
}
