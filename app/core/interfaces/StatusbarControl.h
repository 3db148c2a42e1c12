#pragma once

#include "app/core/interfaces/StatusIcon.h"

// The status-bar item and the popover's container screen as the application's delegate drives
// them. The program implements it over the tray item and its windows; tests record the calls.
class StatusbarControl {
public:
    virtual ~StatusbarControl() = default;

    virtual void setStatusIconState(StatusIconState state) = 0;
    // The popover may open only after the start-up gate has passed; until then the status
    // item's button is disabled.
    virtual bool canShowPopover() const = 0;
    virtual void setCanShowPopover(bool canShow) = 0;
    virtual void setStatusButtonEnabled(bool enabled) = 0;
    // Shows the popover unless it is shown already or not allowed yet.
    virtual void showPopover() = 0;
    virtual bool isDetachedWindowOpen() const = 0;
    // 0 the general tab, 1 the account tab.
    virtual void showSettings(int tab) = 0;
    // The container chooses its screen again.
    virtual void updateView() = 0;
    // A second launch of the program asks the running one to come forward.
    virtual void bringToFront() = 0;
};
