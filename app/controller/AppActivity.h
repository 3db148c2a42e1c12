#pragma once

#include <QString>
#include <set>

// What the program is still busy with at start; the popover waits until none is left.
// `onboarding` is declared for a later onboarding flow and never entered yet.
enum class AppActivity { launching, onboarding, initializingVpnManager };

QString appActivityName(AppActivity activity);
// The set as one text for the logs, e.g. "[launching, initializingVpnManager]".
QString appActivitiesDescription(const std::set<AppActivity> &activities);
