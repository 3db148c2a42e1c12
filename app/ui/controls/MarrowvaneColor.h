#pragma once

#include <QColor>

// The default corner radius of the rounded buttons.
inline constexpr double defaultCornerRadius = 15.0;

// The application's palette of named colours, all opaque.
class MarrowvaneColor final {
public:
    MarrowvaneColor() = delete;

    // A colour from 0xRRGGBB; bits above the 24 colour bits are ignored.
    static QColor fromRgb(unsigned rgb, double alpha = 1.0);

    static QColor yellow();
    static QColor lightYellow();
    static QColor amber();
    static QColor red();
    static QColor salmon();
    static QColor darkRed();
    static QColor raspberry();
    static QColor pink();
    static QColor plum();
    static QColor purple();
    static QColor lavender();
    static QColor darkPurple();
    static QColor blue();
    static QColor lightBlue();
    static QColor navy();
    static QColor cyan();
    static QColor skyBlue();
    static QColor ocean();
    static QColor green();
    static QColor lightGreen();
    static QColor darkGreen();
    static QColor white();
    static QColor lightGray();
    static QColor nearBlack();
    static QColor darkGray();
    static QColor inputBackground();
    static QColor secondaryText();
};
