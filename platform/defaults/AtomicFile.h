#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

struct AtomicFileResult {
    QString error;  // empty on success
    bool ok() const { return error.isEmpty(); }
};

// Replaces whole files so that a reader, a crash or a full disk never sees a partial one.
//
// The bytes go to a temporary file in the target's folder, which is checked at every write
// and synced to the disk before it is renamed over the target; the folder is then synced so
// that the rename itself survives a power cut. Until the rename the old file is untouched,
// and on any failure the temporary file is removed and the old file stays as it was.
//
// A full disk is the case this exists for: a buffered writer can report success after its
// final flush failed and leave an empty or cut-short file in place of the old one.
class AtomicFile final {
public:
    AtomicFile() = delete;

    static constexpr QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    // Writes `data` to `path` with exactly `permissions` (the umask does not apply). The
    // folder must exist. A symbolic link at `path` is replaced, not followed. On failure the
    // error says which step failed and why.
    static AtomicFileResult write(const QString &path, const QByteArray &data,
                                  QFileDevice::Permissions permissions = ownerOnly);
};
