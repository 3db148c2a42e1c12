/*
 * Keeps a process-wide map from a name to the object that claimed it, so that a second claim of
 * the same name signals the first object and returns false.
 */
#include "platform/desktop/SingleInstanceInProcess.h"

#include <QHash>
#include <QPointer>

namespace {

QHash<QString, QPointer<SingleInstanceInProcess>> &primaries() {
    static QHash<QString, QPointer<SingleInstanceInProcess>> map;
    return map;
}

}  // namespace

SingleInstanceInProcess::SingleInstanceInProcess(QString name) : m_name(std::move(name)) {}

SingleInstanceInProcess::~SingleInstanceInProcess() {
    // An object whose claim failed must not free the name another one holds.
    if (m_primary) primaries().remove(m_name);
}

bool SingleInstanceInProcess::claim() {
    if (m_primary) return true;
    const auto primary = primaries().value(m_name);
    if (primary) {
        emit primary->activationRequested();
        return false;
    }
    primaries().insert(m_name, this);
    m_primary = true;
    return true;
}
