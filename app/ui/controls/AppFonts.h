#pragma once

#include <QFont>
#include <QString>

// The program's one font family, with the weights the screens use. Loaded from the packaged
// font files on first use; without them the desktop's default family stands in.
class AppFonts final {
public:
    AppFonts() = delete;

    enum class Weight { thin, light, regular, bold };

    // Registers the family's files; true when all four weights were loaded. Safe to call
    // again.
    static bool load();
    static QString family();
    // The font of `size` pixels (the screens' point sizes) in a weight.
    static QFont font(double size, Weight weight);
};
