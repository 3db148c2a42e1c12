/*
 * Returns fixed colours, built on each call with no shared state, so they do not follow a light or
 * dark system theme.
 */
#include "app/ui/controls/ThemeColor.h"

#include "app/ui/controls/MarrowvaneColor.h"

QColor ThemeColor::containerBackground() {
    return Qt::white;
}
QColor ThemeColor::gradientStart() {
    return MarrowvaneColor::fromRgb(0x085078);
}
QColor ThemeColor::gradientEnd() {
    return MarrowvaneColor::fromRgb(0x05BDF5);
}
QColor ThemeColor::windowBackground() {
    return Qt::white;
}
QColor ThemeColor::buttonTitle() {
    return Qt::white;
}
QColor ThemeColor::linkTitle() {
    return Qt::white;
}
QColor ThemeColor::buttonBackground() {
    // Black at 15 per cent alpha darkens what lies beneath instead of covering it.
    return QColor::fromRgbF(0, 0, 0, 0.15f);
}
QColor ThemeColor::lightButtonBackground() {
    return QColor::fromRgbF(1, 1, 1, 0.25f);
}
QColor ThemeColor::inputLine() {
    return MarrowvaneColor::fromRgb(0xDDDDDD);
}
QColor ThemeColor::inputFocusLine() {
    return MarrowvaneColor::fromRgb(0xDDDDDD);
}
QColor ThemeColor::clear() {
    return QColor::fromRgbF(0, 0, 0, 0);
}
QColor ThemeColor::badge() {
    // Tied to the gradient, so a new end colour there changes the badge too.
    return gradientEnd();
}
QColor ThemeColor::badgeText() {
    return Qt::white;
}
