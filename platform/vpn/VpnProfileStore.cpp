/*
 * Reads, writes and removes one JSON profile file and keeps a copy in memory that answers for it
 * as long as the two agree. The main thread decides that by comparing a fresh stat stamp with the
 * remembered one. Writes run on the worker with captured copies, then post their outcome back,
 * where written() settles the bookkeeping before the caller's completion runs.
 */
#include "platform/vpn/VpnProfileStore.h"

#include "platform/defaults/AtomicFile.h"
#include "platform/input/OutsideFile.h"
#include "platform/log/Log.h"
#include "platform/runtime/MainQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

static const Log vpnProfileStoreLog("VpnProfileStore");

namespace {

// A profile is a few hundred bytes: a file far larger is no profile, and reading it whole
// would cost the start its memory and time.
constexpr qint64 kMaxProfileBytes = 1024 * 1024;

// Only a regular file is read, at most the cap, and never waiting on the path: a FIFO there
// would hold up the start.
VpnResult<QByteArray> readProfileFile(const QString &path) {
    OutsideFile file = OutsideFile::read(path, kMaxProfileBytes);
    if (!file.problem()) return file.bytes();
    // These two problems concern what lies at the path, so they count as a bad configuration; the
    // others count as a failed read.
    const bool invalid = file.problem() == OutsideFile::Problem::notRegularFile ||
                         file.problem() == OutsideFile::Problem::tooLarge;
    return SystemVpnError{invalid ? SystemVpnErrorCode::configurationInvalid
                                  : SystemVpnErrorCode::configurationReadWriteFailed,
                          file.problemText()};
}

}  // namespace

VpnProfileStore::VpnProfileStore(QString path) : m_path(std::move(path)) {
    // One thread turns the pool into a queue, which the order of saves and removals depends on.
    m_writer.setMaxThreadCount(1);
}

VpnProfileStore::~VpnProfileStore() {
    *m_alive = false;
    m_writer.waitForDone();
}

VpnProfileStore::Stamp VpnProfileStore::stamp() const {
    struct stat info {};
    if (::stat(QFile::encodeName(m_path).constData(), &info) != 0) return {};
    return {true, quint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

VpnResult<std::optional<SystemVpnProfile>> VpnProfileStore::load() {
    if (m_writesPending > 0) return m_stored;
    // Taken before the read: if the file is replaced meanwhile, the remembered stamp is the old
    // one and the next load reads again.
    const Stamp now = stamp();
    if (m_known && *m_known == now) return m_stored;
    // Both are cleared first, so a failed read or parse leaves nothing cached and the next load
    // tries again.
    m_known.reset();
    m_stored.reset();
    if (!now.exists) {
        // Absence is remembered too: a second load with still no file ends at the comparison
        // above.
        m_known = now;
        return std::nullopt;
    }
    vpnProfileStoreLog.debug(QStringLiteral("reading the VPN profile %1").arg(m_path));
    const auto bytes = readProfileFile(m_path);
    if (!bytes) return bytes.error();
    auto profile = SystemVpnProfile::fromJson(*bytes);
    if (!profile) return profile.error();
    m_stored = std::move(*profile);
    m_known = now;
    return m_stored;
}

void VpnProfileStore::save(const SystemVpnProfile &profile, SaveCompletion completion) {
    if (m_writesPending == 0 && m_known && *m_known == stamp() && m_stored == profile) {
        // Even with nothing to write, the completion comes later through the queue, never from
        // inside save().
        MainQueue::async([completion = std::move(completion)] { completion(VpnResult<>()); });
        return;
    }
    m_stored = profile;
    m_known.reset();
    ++m_writesPending;
    // The job works on copies of the path and the JSON, so the worker reads no member that the
    // main thread may be changing.
    m_writer.start([this, alive = std::weak_ptr<bool>(m_alive), path = m_path,
                    bytes = profile.toJson(), completion = std::move(completion)] {
        QDir().mkpath(QFileInfo(path).absolutePath());
        const AtomicFileResult write = AtomicFile::write(path, bytes);
        const VpnResult<> result =
            write.ok()
                ? VpnResult<>()
                : SystemVpnError{SystemVpnErrorCode::configurationReadWriteFailed, write.error};
        MainQueue::async([this, alive, result, completion] {
            // The destructor waits for the job but not for this queued step, which may therefore
            // run after the store is gone.
            if (!alive.lock()) return;
            written(result);
            completion(result);
        });
    });
}

void VpnProfileStore::written(const VpnResult<> &result) {
    --m_writesPending;
    // The writes land in order: the last one says what the file holds.
    m_lastWriteFailed = !result.ok();
    if (!m_lastWriteFailed)
        vpnProfileStoreLog.debug(QStringLiteral("wrote the VPN profile %1").arg(m_path));
    // After a failure the file's content is unknown to us: the next load reads it again.
    if (m_writesPending == 0 && !m_lastWriteFailed) m_known = stamp();
}

void VpnProfileStore::remove(SaveCompletion completion) {
    m_known.reset();
    ++m_writesPending;
    m_writer.start([this, alive = std::weak_ptr<bool>(m_alive), path = m_path,
                    completion = std::move(completion)] {
        QFile file(path);
        // A file that is already missing counts as removed.
        const VpnResult<> result =
            file.exists() && !file.remove()
                ? VpnResult<>(SystemVpnError{SystemVpnErrorCode::configurationReadWriteFailed,
                                             file.errorString()})
                : VpnResult<>();
        MainQueue::async([this, alive, result, completion] {
            if (!alive.lock()) return;
            if (result) m_stored.reset();
            written(result);
            completion(result);
        });
    });
}
