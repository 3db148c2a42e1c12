/*
 * Converts notifications to text and back. Both functions must use the same spellings, or a text
 * made by one is not recognised by the other.
 */
#include "api/client/ApiNotification.h"

QString rawValue(ApiNotification notification) {
    switch (notification) {
        case ApiNotification::DidLogin:
            return QStringLiteral("DidLogin");
        case ApiNotification::DidLogout:
            return QStringLiteral("DidLogout");
    }
    // Reached only with a value outside the enumerators, for example from a cast.
    return {};
}

std::optional<ApiNotification> apiNotificationFromRawValue(QStringView rawValue) {
    if (rawValue == u"DidLogin") return ApiNotification::DidLogin;
    if (rawValue == u"DidLogout") return ApiNotification::DidLogout;
    return std::nullopt;
}
