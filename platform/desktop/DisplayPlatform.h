#pragma once

#include <QByteArray>
#include <optional>

// Which of Qt's platform plugins the program runs on, decided before the application object
// exists. Under a Wayland session no client may place its own windows, so the popover could
// not open at the tray icon; through the session's X server (XWayland) it can. The user's own
// choice (QT_QPA_PLATFORM, or Qt's -platform argument) always holds.
namespace DisplayPlatform {

// What the choice looks at: the environment and whether the arguments name a platform.
struct Environment {
    QByteArray qpaPlatform;     // QT_QPA_PLATFORM
    QByteArray waylandDisplay;  // WAYLAND_DISPLAY
    QByteArray sessionType;     // XDG_SESSION_TYPE
    bool platformArgument = false;
};

// The plugins to try, in order, or none to leave Qt to its own choice. Without an X server
// the list goes on to Wayland, where the program still runs.
std::optional<QByteArray> preferredPlatform(const Environment &environment);

// The process's environment and arguments.
Environment current(int argc, char **argv);

// Sets QT_QPA_PLATFORM when the program should run on another plugin than Qt would pick.
void choose(int argc, char **argv);

}  // namespace DisplayPlatform
