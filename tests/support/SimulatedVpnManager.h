#pragma once

#include "platform/vpn/SystemVpnManager.h"

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class Scheduler;

// A system VPN in memory for unit tests: the stored profile is a field, and the statuses a
// start or a stop goes through are a script the test sets. Each step of a script waits its
// delay on the scheduler (a ManualScheduler moves only when the test advances it; a delay of
// 0 then needs `advance(0)`), then sets its status. Operations can be made to fail once.
//
//     SimulatedVpnManager vpn(&scheduler);
//     vpn.setStartScript({{SystemVpnStatus::connecting, 0}, {SystemVpnStatus::disconnected, 2}});
//     vpn.failNextStart(SystemVpnError{SystemVpnErrorCode::connectionFailed, {}});
//     vpn.drop();   // the running tunnel goes down without a stop (on-demand restarts it)
class SimulatedVpnManager final : public SystemVpnManager {
public:
    struct Step {
        SystemVpnStatus status;
        double delay = 0;  // seconds after the previous step
    };

    // Null: the shared scheduler.
    explicit SimulatedVpnManager(Scheduler *scheduler = nullptr);
    ~SimulatedVpnManager() override;

    void loadFromPreferences(Completion completion) override;
    void saveToPreferences(Completion completion) override;
    void removeFromPreferences(Completion completion) override;
    std::optional<SystemVpnError> startVpnTunnel() override;
    void stopVpnTunnel() override;

    // --- scripting ----------------------------------------------------------------------
    // Default: connecting, then connected.
    void setStartScript(std::vector<Step> steps) { m_startScript = std::move(steps); }
    // Default: disconnecting, then disconnected.
    void setStopScript(std::vector<Step> steps) { m_stopScript = std::move(steps); }
    // The next call of the operation fails with the error (load, save and remove through
    // their completion, start by its result) and changes nothing.
    void failNextLoad(SystemVpnError error) { m_loadError = std::move(error); }
    void failNextSave(SystemVpnError error) { m_saveError = std::move(error); }
    void failNextRemove(SystemVpnError error) { m_removeError = std::move(error); }
    void failNextStart(SystemVpnError error) { m_startError = std::move(error); }
    // Without a service every start fails with connectionFailed and the status is invalid;
    // with it back the status is disconnected (or invalid without a stored profile).
    void setServiceAvailable(bool available);
    bool isServiceReachable() const override { return m_available; }
    // The tunnel goes down without a stop: disconnected; with on-demand on in the stored
    // profile the start script plays again after `onDemandDelay`.
    void drop();
    void setOnDemandDelay(double seconds) { m_onDemandDelay = seconds; }
    // Sets a status at once, outside any script (pending steps are cancelled).
    void emitStatus(SystemVpnStatus status, std::optional<QDateTime> connectedDate = std::nullopt);
    // Stores a profile as if an earlier run had saved it.
    void setStoredProfile(std::optional<SystemVpnProfile> profile);

    // --- inspection ---------------------------------------------------------------------
    const std::optional<SystemVpnProfile> &storedProfile() const { return m_stored; }
    int loadCount() const { return m_loads; }
    int saveCount() const { return m_saves; }
    int removeCount() const { return m_removes; }
    int startCount() const { return m_starts; }
    int stopCount() const { return m_stops; }
    // Whether script steps are still waiting.
    bool isPlaying() const { return !m_pending.empty(); }

private:
    // A start while a stop still plays waits for it, as the real system does.
    void play(const std::vector<Step> &steps, bool isStop);
    void playNext();
    void cancelScript();
    void complete(Completion completion, std::optional<SystemVpnError> error);
    SystemVpnStatus idleStatus() const;
    Scheduler &scheduler() const;

    Scheduler *m_scheduler;
    std::optional<SystemVpnProfile> m_stored;
    std::vector<Step> m_startScript{{SystemVpnStatus::connecting, 0},
                                    {SystemVpnStatus::connected, 0}};
    std::vector<Step> m_stopScript{{SystemVpnStatus::disconnecting, 0},
                                   {SystemVpnStatus::disconnected, 0}};
    std::optional<SystemVpnError> m_loadError, m_saveError, m_removeError, m_startError;
    bool m_available = true;
    double m_onDemandDelay = 1;
    std::deque<Step> m_pending;
    bool m_playingStop = false;
    unsigned m_generation = 0;
    int m_loads = 0, m_saves = 0, m_removes = 0, m_starts = 0, m_stops = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
