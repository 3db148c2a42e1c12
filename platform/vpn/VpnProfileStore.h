#pragma once

#include "platform/vpn/SystemVpnProfile.h"
#include "platform/vpn/VpnResult.h"

#include <QString>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>

// The VPN profile's file. It remembers what it last read or wrote, and what the file looked
// like then: a load reads the file again only when something else changed it, and a save
// writes only a profile that differs from the stored one. A write replaces the file in one
// step (owner-only), so a reader, a crash or a full disk leaves the old profile or the new
// one, never part of one; a failed write says so and keeps the old profile.
//
// Writes and removals run on a worker thread of their own, one at a time and in the order
// asked, so that the main thread never waits for the disk; their outcome comes back on the
// main queue. From a save until it is done, a load answers the profile being written. Used
// from the main thread only.
class VpnProfileStore final {
public:
    // Fails with configurationReadWriteFailed and the system's reason.
    using SaveCompletion = std::function<void(VpnResult<> result)>;

    explicit VpnProfileStore(QString path);
    // Waits for the writes under way: a profile saved before a quit is on the disk after it.
    ~VpnProfileStore();
    VpnProfileStore(const VpnProfileStore &) = delete;
    VpnProfileStore &operator=(const VpnProfileStore &) = delete;

    const QString &path() const { return m_path; }

    // The stored profile; nothing when there is no file. Fails when the file can't be read
    // (configurationReadWriteFailed) or holds no profile (configurationInvalid).
    VpnResult<std::optional<SystemVpnProfile>> load();
    // `completion` runs on the main queue (unless the store is gone by then).
    void save(const SystemVpnProfile &profile, SaveCompletion completion);
    // After the writes asked before it, like a save; the profile counts as stored until the
    // file is gone.
    void remove(SaveCompletion completion);

private:
    // What identifies one version of the file: a rename gives a new inode, an edit in place
    // a new change time or size.
    struct Stamp {
        bool exists = false;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 changedNs = 0;
        bool operator==(const Stamp &) const = default;
    };
    Stamp stamp() const;
    void written(const VpnResult<> &result);

    QString m_path;
    std::optional<Stamp> m_known;  // the file's stamp when m_stored was taken from or to it
    std::optional<SystemVpnProfile> m_stored;
    int m_writesPending = 0;
    bool m_lastWriteFailed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Last, so that its thread has ended before the rest goes.
    QThreadPool m_writer;
};
