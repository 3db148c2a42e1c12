/*
 * Steers Qt towards X11 when the session looks like Wayland. choose() collects the inputs with
 * current(), asks preferredPlatform() for a plugin list and puts it back into the environment,
 * where Qt reads it while the application object is built; a call after that has no effect.
 */
#include "platform/desktop/DisplayPlatform.h"

#include <cstring>

namespace DisplayPlatform {

std::optional<QByteArray> preferredPlatform(const Environment &environment) {
    if (!environment.qpaPlatform.isEmpty() || environment.platformArgument) return std::nullopt;
    // Either sign is enough: a session type of "Wayland", in any letter case, counts even without
    // a display name.
    const bool wayland = !environment.waylandDisplay.isEmpty() ||
                         environment.sessionType.compare("wayland", Qt::CaseInsensitive) == 0;
    if (!wayland) return std::nullopt;
    return QByteArrayLiteral("xcb;wayland");
}

Environment current(int argc, char **argv) {
    Environment environment;
    environment.qpaPlatform = qgetenv("QT_QPA_PLATFORM");
    environment.waylandDisplay = qgetenv("WAYLAND_DISPLAY");
    environment.sessionType = qgetenv("XDG_SESSION_TYPE");
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
            environment.platformArgument = true;
        }
    }
    return environment;
}

void choose(int argc, char **argv) {
    if (const auto platform = preferredPlatform(current(argc, argv))) {
        qputenv("QT_QPA_PLATFORM", *platform);
    }
}

}  // namespace DisplayPlatform
