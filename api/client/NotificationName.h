#pragma once

#include <QString>

// A type whose cases name notifications of the notification center. For a type with text
// raw values the name is the raw value:
//     NotificationCenter::defaultCenter().post(notificationName(ApiNotification::DidLogout));
template <class T>
QString notificationName(T value) {
    return rawValue(value);
}
