/*
 * Matches exact texts only, so "Mac" or "windows" gives other instead of an error.
 */
#include "api/model/DeviceType.h"

DeviceType deviceTypeFrom(QStringView text) {
    if (text == u"mac") return DeviceType::mac;
    if (text == u"ios") return DeviceType::ios;
    if (text == u"win") return DeviceType::windows;
    if (text == u"android") return DeviceType::android;
    return DeviceType::other;
}
