#include "platform/vpn/VpnProfileStore.h"

#include "platform/defaults/AtomicFile.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

static const Log logger("VpnProfileStore");

VpnProfileStore::VpnProfileStore(QString path) : m_path(std::move(path)) {}

VpnProfileStore::Stamp VpnProfileStore::stamp() const {
    struct stat info {};
    if (::stat(QFile::encodeName(m_path).constData(), &info) != 0) return {};
    return {true, quint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

std::optional<SystemVpnProfile> VpnProfileStore::load(QString *error) {
    const Stamp now = stamp();
    if (m_known && *m_known == now) return m_stored;
    m_known.reset();
    m_stored.reset();
    if (!now.exists) {
        m_known = now;
        return std::nullopt;
    }
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    logger.debug(QStringLiteral("reading the VPN profile %1").arg(m_path));
    const auto profile = SystemVpnProfile::fromJson(file.readAll(), error);
    if (!profile) return std::nullopt;
    m_stored = profile;
    m_known = now;
    return m_stored;
}

bool VpnProfileStore::save(const SystemVpnProfile &profile, QString *error) {
    if (m_known && *m_known == stamp() && m_stored == profile) return true;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const AtomicFileResult written = AtomicFile::write(m_path, profile.toJson());
    if (!written.ok()) {
        *error = written.error;
        // What the file holds now is unknown to us: read it again next time.
        m_known.reset();
        return false;
    }
    logger.debug(QStringLiteral("wrote the VPN profile %1").arg(m_path));
    m_stored = profile;
    m_known = stamp();
    return true;
}

bool VpnProfileStore::remove(QString *error) {
    QFile file(m_path);
    if (file.exists() && !file.remove()) {
        *error = file.errorString();
        m_known.reset();
        return false;
    }
    m_stored.reset();
    m_known = stamp();
    return true;
}
