#include "platform/vpn/VpnProfileStore.h"

#include "platform/defaults/AtomicFile.h"
#include "platform/log/Log.h"
#include "platform/runtime/MainQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

static const Log logger("VpnProfileStore");

VpnProfileStore::VpnProfileStore(QString path) : m_path(std::move(path)) {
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

std::optional<SystemVpnProfile> VpnProfileStore::load(QString *error) {
    if (m_writesPending > 0) return m_stored;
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

void VpnProfileStore::save(const SystemVpnProfile &profile, SaveCompletion completion) {
    if (m_writesPending == 0 && m_known && *m_known == stamp() && m_stored == profile) {
        MainQueue::async([completion = std::move(completion)] { completion({}); });
        return;
    }
    m_stored = profile;
    m_known.reset();
    ++m_writesPending;
    m_writer.start([this, alive = std::weak_ptr<bool>(m_alive), path = m_path,
                    bytes = profile.toJson(), completion = std::move(completion)] {
        QDir().mkpath(QFileInfo(path).absolutePath());
        const AtomicFileResult result = AtomicFile::write(path, bytes);
        MainQueue::async([this, alive, error = result.error, completion] {
            if (!alive.lock()) return;
            written(error);
            completion(error);
        });
    });
}

void VpnProfileStore::written(const QString &error) {
    --m_writesPending;
    // The writes land in order: the last one says what the file holds.
    m_lastWriteFailed = !error.isEmpty();
    if (!m_lastWriteFailed) logger.debug(QStringLiteral("wrote the VPN profile %1").arg(m_path));
    // After a failure the file's content is unknown to us: the next load reads it again.
    if (m_writesPending == 0 && !m_lastWriteFailed) m_known = stamp();
}

void VpnProfileStore::remove(SaveCompletion completion) {
    m_known.reset();
    ++m_writesPending;
    m_writer.start([this, alive = std::weak_ptr<bool>(m_alive), path = m_path,
                    completion = std::move(completion)] {
        QFile file(path);
        const QString error = file.exists() && !file.remove() ? file.errorString() : QString();
        MainQueue::async([this, alive, error, completion] {
            if (!alive.lock()) return;
            if (error.isEmpty()) m_stored.reset();
            written(error);
            completion(error);
        });
    });
}
