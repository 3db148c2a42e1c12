#pragma once

#include "platform/vpn/SystemVpnProfile.h"

#include <QString>
#include <optional>

// The VPN profile's file. It remembers what it last read or wrote, and what the file looked
// like then: a load reads the file again only when something else changed it, and a save
// writes only a profile that differs from the stored one. A write replaces the file in one
// step (owner-only), so a reader, a crash or a full disk leaves the old profile or the new
// one, never part of one; a failed write says so and keeps the old profile.
class VpnProfileStore final {
public:
    explicit VpnProfileStore(QString path);
    VpnProfileStore(const VpnProfileStore &) = delete;
    VpnProfileStore &operator=(const VpnProfileStore &) = delete;

    const QString &path() const { return m_path; }

    // The stored profile; nothing when there is no file, or when it can't be read (`error`
    // is set then).
    std::optional<SystemVpnProfile> load(QString *error);
    bool save(const SystemVpnProfile &profile, QString *error);
    bool remove(QString *error);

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

    QString m_path;
    std::optional<Stamp> m_known;  // the file's stamp when m_stored was taken from or to it
    std::optional<SystemVpnProfile> m_stored;
};
