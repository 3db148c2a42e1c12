#pragma once

#include "app/ui/popover/ScreenEvents.h"

#include <QPointer>

// A screen of the popover's container: it reports what happened through the container's
// events. A screen shown on its own has none, and its reports go nowhere.
class MainContainerChild {
public:
    virtual ~MainContainerChild() = default;

    ScreenEvents *screenEvents() const { return m_screenEvents; }
    void setScreenEvents(ScreenEvents *events) { m_screenEvents = events; }

private:
    QPointer<ScreenEvents> m_screenEvents;
};
