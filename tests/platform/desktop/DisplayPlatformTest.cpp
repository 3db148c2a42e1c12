/*
 * Checks which Qt platform the program asks for at startup. preferredPlatform() decides from four
 * plain facts about the session, so the table needs no real display, and current() is tested for
 * noticing a platform option on the command line.
 */
#include <gtest/gtest.h>

#include "platform/desktop/DisplayPlatform.h"

namespace {

TEST(DisplayPlatform, WaylandSessionsRunOnTheirXServerUnlessTheUserChoseAPlatform) {
    struct Case {
        const char *qpaPlatform;
        const char *waylandDisplay;
        const char *sessionType;
        bool platformArgument;
        std::optional<QByteArray> expected;
    };
    // Qt tries the entries in order, so the wayland plugin serves only if xcb cannot start. An
    // empty optional leaves the choice to Qt.
    const std::optional<QByteArray> xcb = QByteArray("xcb;wayland");
    const Case cases[] = {
        // A Wayland session, known by its display or by the session's type.
        {"", "wayland-0", "", false, xcb},
        {"", "", "wayland", false, xcb},
        {"", "wayland-0", "wayland", false, xcb},
        // The user's choice holds, in the environment or on the command line.
        {"wayland", "wayland-0", "wayland", false, std::nullopt},
        {"offscreen", "wayland-0", "", false, std::nullopt},
        {"", "wayland-0", "wayland", true, std::nullopt},
        // X11 sessions and sessions that say nothing are Qt's own choice.
        {"", "", "x11", false, std::nullopt},
        {"", "", "", false, std::nullopt},
        {"", "", "tty", false, std::nullopt},
    };
    for (const Case &c : cases) {
        // Filled by position, so this order has to match the members of Environment.
        DisplayPlatform::Environment environment{c.qpaPlatform, c.waylandDisplay, c.sessionType,
                                                 c.platformArgument};
        EXPECT_EQ(DisplayPlatform::preferredPlatform(environment), c.expected)
            << c.qpaPlatform << " / " << c.waylandDisplay << " / " << c.sessionType << " / "
            << c.platformArgument;
    }
}

TEST(DisplayPlatform, PlatformArgumentIsTheUsersChoice) {
    // Writable arrays, since argv is made of char pointers and string literals are const.
    char program[] = "quorlin-vpn", single[] = "-platform", twice[] = "--platform",
         name[] = "offscreen", other[] = "-style";
    char *withSingle[] = {program, single, name, nullptr};
    char *withDouble[] = {program, twice, name, nullptr};
    // The same platform name after another option must not count.
    char *without[] = {program, other, name, nullptr};
    EXPECT_TRUE(DisplayPlatform::current(3, withSingle).platformArgument);
    EXPECT_TRUE(DisplayPlatform::current(3, withDouble).platformArgument);
    EXPECT_FALSE(DisplayPlatform::current(3, without).platformArgument);
}

}  // namespace
