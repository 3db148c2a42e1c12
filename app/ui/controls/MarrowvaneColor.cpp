/*
 * Builds palette colours on request and keeps no state: each call returns a fresh QColor, so a
 * caller may alter its copy. Most entries pass channel fractions straight to QColor::fromRgbF;
 * white, inputBackground and secondaryText go through fromRgb, which unpacks a packed hex value.
 * None of the named colours passes an alpha, so they rely on the default of 1.
 */
#include "app/ui/controls/MarrowvaneColor.h"

// Alpha is a fraction from 0 to 1, and one outside that range gives an invalid QColor.
QColor MarrowvaneColor::fromRgb(unsigned rgb, double alpha) {
    // Each shift brings one channel to the low byte and the mask drops the rest, so the quotient
    // stays within 0 to 1. For 0x242534 the bytes are 36, 37 and 52, giving about 0.141, 0.145 and
    // 0.204.
    return QColor::fromRgbF(static_cast<float>(((rgb >> 16) & 0xFF) / 255.0),
                            static_cast<float>(((rgb >> 8) & 0xFF) / 255.0),
                            static_cast<float>((rgb & 0xFF) / 255.0), static_cast<float>(alpha));
}

QColor MarrowvaneColor::yellow() {
    // Fractions are of full intensity: 0.8 of 255 is 204, so this is 0xFFCC00.
    return QColor::fromRgbF(1.0f, 0.8f, 0.0f);
}
QColor MarrowvaneColor::lightYellow() {
    return QColor::fromRgbF(1.0f, 0.9f, 0.36f);
}
QColor MarrowvaneColor::amber() {
    return QColor::fromRgbF(0.98f, 0.71f, 0.0f);
}
QColor MarrowvaneColor::red() {
    return QColor::fromRgbF(0.89f, 0.31f, 0.16f);
}
QColor MarrowvaneColor::salmon() {
    return QColor::fromRgbF(0.89f, 0.45f, 0.33f);
}
QColor MarrowvaneColor::darkRed() {
    return QColor::fromRgbF(0.8f, 0.19f, 0.1f);
}
QColor MarrowvaneColor::raspberry() {
    return QColor::fromRgbF(0.75f, 0.16f, 0.4f);
}
QColor MarrowvaneColor::pink() {
    return QColor::fromRgbF(0.85f, 0.34f, 0.52f);
}
QColor MarrowvaneColor::plum() {
    return QColor::fromRgbF(0.59f, 0.14f, 0.33f);
}
QColor MarrowvaneColor::purple() {
    return QColor::fromRgbF(0.52f, 0.3f, 0.69f);
}
QColor MarrowvaneColor::lavender() {
    return QColor::fromRgbF(0.61f, 0.44f, 0.75f);
}
QColor MarrowvaneColor::darkPurple() {
    return QColor::fromRgbF(0.42f, 0.25f, 0.57f);
}
QColor MarrowvaneColor::blue() {
    return QColor::fromRgbF(0.19f, 0.35f, 0.62f);
}
QColor MarrowvaneColor::lightBlue() {
    return QColor::fromRgbF(0.36f, 0.5f, 0.75f);
}
QColor MarrowvaneColor::navy() {
    return QColor::fromRgbF(0.07f, 0.25f, 0.51f);
}
QColor MarrowvaneColor::cyan() {
    return QColor::fromRgbF(0.0f, 0.62f, 0.87f);
}
QColor MarrowvaneColor::skyBlue() {
    return QColor::fromRgbF(0.35f, 0.73f, 0.92f);
}
QColor MarrowvaneColor::ocean() {
    return QColor::fromRgbF(0.0f, 0.53f, 0.77f);
}
QColor MarrowvaneColor::green() {
    return QColor::fromRgbF(0.53f, 0.71f, 0.22f);
}
QColor MarrowvaneColor::lightGreen() {
    return QColor::fromRgbF(0.68f, 0.8f, 0.34f);
}
QColor MarrowvaneColor::darkGreen() {
    return QColor::fromRgbF(0.42f, 0.62f, 0.2f);
}
QColor MarrowvaneColor::white() {
    return fromRgb(0xFFFFFF);
}
QColor MarrowvaneColor::lightGray() {
    return QColor::fromRgbF(0.71f, 0.71f, 0.71f);
}
QColor MarrowvaneColor::nearBlack() {
    // Darker than darkGray: 0.15 is level 38 of 255, against 51 for 0.2 there.
    return QColor::fromRgbF(0.15f, 0.15f, 0.15f);
}
QColor MarrowvaneColor::darkGray() {
    return QColor::fromRgbF(0.2f, 0.2f, 0.2f);
}
QColor MarrowvaneColor::inputBackground() {
    return fromRgb(0x242534);
}
QColor MarrowvaneColor::secondaryText() {
    return fromRgb(0x6F6F80);
}
