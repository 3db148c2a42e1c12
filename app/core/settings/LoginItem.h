#pragma once

// Whether the program starts with the user's desktop session: an entry of the user's login
// items that starts this program. The launch adds it on a first start; the general settings
// tab shows and changes it.
class LoginItem final {
public:
    LoginItem() = delete;

    static bool isEnabled();
    // Adding when the entry is there already changes nothing.
    static void add();
    // Removes every entry that starts this program.
    static void remove();
};
