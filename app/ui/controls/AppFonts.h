#pragma once

#include <QFont>
#include <QString>

// The program's one font family, with the weights the screens use. Loaded from the packaged
// font files on first use; without them the desktop's default family stands in. Loading also
// makes it the application's font, so that every window (popover, detached window, settings)
// and every widget that sets no font of its own draws with the same family.
class AppFonts final {
public:
    AppFonts() = delete;

    enum class Weight { thin, light, regular, bold };

    // Registers the family's files and makes it the application's font at the body size;
    // true when all four weights were loaded. Safe to call again.
    static bool load();
    // The size of body text, list rows and controls: a desktop's usual default.
    static constexpr double bodySize = 13;
    static QString family();
    // The font of `size` pixels (the screens' point sizes) in a weight.
    static QFont font(double size, Weight weight);
};
