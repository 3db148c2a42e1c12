/*
 * Plays a system VPN from two lists of timed statuses. A start or a stop puts its list into a
 * queue, and each step waits on the scheduler, sets its status and arms the next one. Cancelling
 * raises a generation number, by which a callback already armed finds that it is stale. Loads,
 * saves and removes change the profile in memory at once, while their completions come later
 * through the main queue, so a test has to run both the event loop and the scheduler.
 */
#include "support/SimulatedVpnManager.h"

#include "platform/runtime/MainQueue.h"
#include "platform/runtime/Scheduler.h"

SimulatedVpnManager::SimulatedVpnManager(Scheduler *scheduler) : m_scheduler(scheduler) {}

SimulatedVpnManager::~SimulatedVpnManager() {
    *m_alive = false;
}

Scheduler &SimulatedVpnManager::scheduler() const {
    return m_scheduler ? *m_scheduler : Scheduler::shared();
}

void SimulatedVpnManager::complete(Completion completion, std::optional<SystemVpnError> error) {
    MainQueue::async(
        [alive = std::weak_ptr<bool>(m_alive), completion = std::move(completion), error] {
            // The lock fails once the manager is gone, and the late completion is then dropped.
            if (alive.lock()) completion(error);
        });
}

// The status with no tunnel up: a stored profile and a service give disconnected; if either is
// missing it is invalid.
SystemVpnStatus SimulatedVpnManager::idleStatus() const {
    return m_available && m_stored ? SystemVpnStatus::disconnected : SystemVpnStatus::invalid;
}

void SimulatedVpnManager::loadFromPreferences(Completion completion) {
    ++m_loads;
    // Taking the error also clears it, so the call after the failed one succeeds.
    auto error = std::exchange(m_loadError, std::nullopt);
    if (!error) {
        // Unsaved edits are lost here; with nothing stored the working profile becomes an empty
        // one.
        m_profile = m_stored.value_or(SystemVpnProfile{});
        // Moves on from invalid alone, so that a load during a running tunnel or script leaves its
        // status as it is.
        if (status() == SystemVpnStatus::invalid && m_pending.empty()) setStatus(idleStatus());
    }
    complete(std::move(completion), error);
}

void SimulatedVpnManager::saveToPreferences(Completion completion) {
    ++m_saves;
    auto error = std::exchange(m_saveError, std::nullopt);
    if (!error) {
        // A start looks at the stored copy, so edits to the working profile count for it after
        // this point and not before.
        m_stored = m_profile;
        if (status() == SystemVpnStatus::invalid && m_pending.empty()) setStatus(idleStatus());
    }
    complete(std::move(completion), error);
}

void SimulatedVpnManager::removeFromPreferences(Completion completion) {
    ++m_removes;
    auto error = std::exchange(m_removeError, std::nullopt);
    if (!error) {
        // Goes first, or steps still queued would set new statuses after the profile is gone.
        cancelScript();
        m_stored.reset();
        m_profile = SystemVpnProfile{};
        setStatus(SystemVpnStatus::invalid);
    }
    complete(std::move(completion), error);
}

std::optional<SystemVpnError> SimulatedVpnManager::startVpnTunnel() {
    ++m_starts;
    // The scripted error wins over the checks below, which run from the service to the profile to
    // its enabled flag. A refused start is still counted.
    if (auto error = std::exchange(m_startError, std::nullopt)) return error;
    if (!m_available) return SystemVpnError{SystemVpnErrorCode::connectionFailed, {}};
    if (!m_stored || !m_stored->protocolConfiguration) {
        return SystemVpnError{SystemVpnErrorCode::configurationInvalid, {}};
    }
    if (!m_stored->isEnabled) return SystemVpnError{SystemVpnErrorCode::configurationDisabled, {}};
    play(m_startScript, false);
    return std::nullopt;
}

void SimulatedVpnManager::stopVpnTunnel() {
    ++m_stops;
    if (status() == SystemVpnStatus::disconnected || status() == SystemVpnStatus::invalid) {
        // A start may have been accepted with its first step still waiting, so its script is
        // dropped although the status shows no tunnel.
        cancelScript();
        return;
    }
    play(m_stopScript, true);
}

void SimulatedVpnManager::setServiceAvailable(bool available) {
    m_available = available;
    cancelScript();
    setStatus(idleStatus());
}

void SimulatedVpnManager::drop() {
    cancelScript();
    setStatus(idleStatus());
    if (m_stored && m_stored->isOnDemandEnabled && m_available) {
        std::vector<Step> steps = m_startScript;
        // Lengthens a copy, so later starts keep their own timing. With the defaults connecting
        // comes after 0 + 1 = 1 second, and connected right behind it.
        if (!steps.empty()) steps.front().delay += m_onDemandDelay;
        play(steps, false);
    }
}

void SimulatedVpnManager::emitStatus(SystemVpnStatus status,
                                     std::optional<QDateTime> connectedDate) {
    cancelScript();
    if (status == SystemVpnStatus::connected && !connectedDate) {
        connectedDate = QDateTime::currentDateTimeUtc();
    }
    setStatus(status, connectedDate);
}

void SimulatedVpnManager::setStoredProfile(std::optional<SystemVpnProfile> profile) {
    m_stored = std::move(profile);
}

void SimulatedVpnManager::play(const std::vector<Step> &steps, bool isStop) {
    // The stop's armed callback keeps running and reaches the added steps by itself:
    // disconnecting, disconnected, connecting, connected. Clearing the flag makes a further start
    // replace the queue instead of adding to it again.
    if (!isStop && m_playingStop && !m_pending.empty()) {
        m_pending.insert(m_pending.end(), steps.begin(), steps.end());
        m_playingStop = false;
        return;
    }
    cancelScript();
    m_playingStop = isStop;
    m_pending.assign(steps.begin(), steps.end());
    playNext();
}

void SimulatedVpnManager::playNext() {
    if (m_pending.empty()) return;
    // The value at the time of arming; cancelScript() changes the member, and the callback
    // compares the two.
    const unsigned generation = m_generation;
    scheduler().after(
        m_pending.front().delay, [this, alive = std::weak_ptr<bool>(m_alive), generation] {
            if (!alive.lock() || generation != m_generation || m_pending.empty()) {
                return;
            }
            const Step step = m_pending.front();
            m_pending.pop_front();
            setStatus(step.status, step.status == SystemVpnStatus::connected
                                       ? std::optional(QDateTime::currentDateTimeUtc())
                                       : std::nullopt);
            playNext();
        });
}

void SimulatedVpnManager::cancelScript() {
    ++m_generation;
    m_pending.clear();
    m_playingStop = false;
}
