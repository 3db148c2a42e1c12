#pragma once

#include "app/core/interfaces/ContextItemIdentifier.h"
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
    // 0 the general tab, 1 the account tab (SettingsTab's values).
    virtual void showSettings(int tab) = 0;
    // A second launch of the program asks the running one to come forward.
    virtual void bringToFront() = 0;

    // What the screens ask of the item's windows. An item without windows (one that only
    // records the delegate's calls) has nothing to keep open or to show, and ignores them.

    virtual bool isPopoverShown() const { return false; }
    // When true, the popover's next close is refused once: for a window or page that takes the
    // focus while the user is expected back in the popover.
    virtual void setKeepOpenOnce(bool) {}
    // Opens the detached window from the popover, or closes it and returns to the popover.
    virtual void toggleDetachedWindow() {}
    // The detached window at a pane, opened from the popover when it is not open yet.
    virtual void showDetached(ContextItemIdentifier) {}
    // Moves an open detached window to its saved frame, or the default one when none is saved.
    virtual void expandDetachedWindow() {}
};
