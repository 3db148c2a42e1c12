#pragma once

#include <QColor>

// The colours the popover's screens and controls share. Screens read them by name and never
// build these colours themselves.
class ThemeColor final {
public:
    ThemeColor() = delete;

    // The popover container's own fill; the stroke of the busy screen's spinner.
    static QColor containerBackground();
    static QColor gradientStart();
    static QColor gradientEnd();
    // The detached window's background.
    static QColor windowBackground();
    static QColor buttonTitle();
    static QColor linkTitle();
    // The fill of the screens' rounded buttons.
    static QColor buttonBackground();
    static QColor lightButtonBackground();
    static QColor inputLine();
    static QColor inputFocusLine();
    static QColor clear();
    static QColor badge();
    static QColor badgeText();
};
