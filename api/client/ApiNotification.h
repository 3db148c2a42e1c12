#pragma once

#include "api/client/NotificationName.h"

#include <QString>
#include <optional>

// The API framework's notifications. The facade posts DidLogout; DidLogin is declared and
// never posted.
enum class ApiNotification { DidLogin, DidLogout };

// "DidLogin", "DidLogout".
QString rawValue(ApiNotification notification);
// Exactly one of the two texts (case-sensitive), or none.
std::optional<ApiNotification> apiNotificationFromRawValue(QStringView rawValue);
