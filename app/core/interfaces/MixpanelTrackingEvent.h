#pragma once

#include <functional>

// One usage-analytics event. Sending refreshes its property groups, tracks it through the
// analytics client and then runs its completion once; the event classes define what it
// carries.
class MixpanelTrackingEvent {
public:
    using Completion = std::function<void()>;

    virtual ~MixpanelTrackingEvent() = default;
    MixpanelTrackingEvent(const MixpanelTrackingEvent &) = delete;
    MixpanelTrackingEvent &operator=(const MixpanelTrackingEvent &) = delete;

    virtual void send() = 0;

protected:
    explicit MixpanelTrackingEvent(Completion completion = {})
        : m_completion(std::move(completion)) {}

    // Runs the completion once, if there is one, and clears it.
    void complete() {
        Completion completion = std::move(m_completion);
        m_completion = nullptr;
        if (completion) completion();
    }

private:
    Completion m_completion;
};
