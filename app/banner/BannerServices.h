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
    // How long a page may take to load and ask to be shown before the banner is given up
    // with "timeout", so that a connect behind it goes on.
    int showTimeoutMilliseconds = 15000;
};
