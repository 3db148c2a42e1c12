#pragma once

#include "app/core/support/EnumName.h"

#include <QObject>
#include <QString>
#include <set>

namespace AppActivities {
Q_NAMESPACE

// What the program is still busy with at start; the popover waits until none is left.
// `onboarding` is declared and never entered.
enum class AppActivity { launching, onboarding, initializingVpnManager };
Q_ENUM_NS(AppActivity)

}  // namespace AppActivities

using AppActivities::AppActivity;

inline QString appActivityName(AppActivity activity) {
    return enumName(activity);
}
// The set as one text for the logs, e.g. "[launching, initializingVpnManager]".
QString appActivitiesDescription(const std::set<AppActivity> &activities);
