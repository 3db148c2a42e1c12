#pragma once

#include <functional>

class DefaultBrowser;
class UserDefaults;
struct User;

// What a banner needs of the program around it. Every member may be left empty: the banner
// then does without (no user: the "unknown" targeting; no browser: nothing opens).
struct BannerServices {
    DefaultBrowser *browser = nullptr;
    // Null: the standard defaults.
    UserDefaults *defaults = nullptr;
    // The signed-in user, when there is one.
    std::function<const User *()> currentUser;
    // Takes the VPN connection down, without waiting for it.
    std::function<void()> disconnect;
    // Refuses the popover's next close once, so it stays up as the banner window comes up;
    // only while the popover is shown and no detached window is open.
    std::function<void()> keepPopoverOpenOnce;
    // The start-up banner's window closed: the popover may open now.
    std::function<void()> startupBannerClosed;
    // How long a page may take to load and ask to be shown before the banner is given up
    // with "timeout", so that a connect behind it goes on.
    int showTimeoutMilliseconds = 15000;
};
