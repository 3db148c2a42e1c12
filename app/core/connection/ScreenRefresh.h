#pragma once

// What the connection manager asks of the popover and of the application state its choice
// of screen depends on.
class ScreenRefresh {
public:
    virtual ~ScreenRefresh() = default;

    // Shows the popover, unless a detached window is open or the popover is already shown.
    virtual void showPopover() = 0;
    // Has the popover's container choose its screen again.
    virtual void updateView() = 0;
    // The application's connection-issue flag, which the container observes.
    virtual void setHasConnectionIssue(bool hasIssue) = 0;
    // The tunnel facade has read the system configuration: the start-up activity that waits
    // for it ends, which may let the popover open.
    virtual void vpnManagerDidFinishInitializing() = 0;
};
