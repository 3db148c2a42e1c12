#pragma once

#include <QDBusConnection>

class AppDelegate;
class Scheduler;
class Settings;

// Puts the Wi-Fi rules to work in the delegate: the monitor on NetworkManager (`system`),
// the questions as desktop notifications (`session`), and the rules engine acting through the
// delegate's connect and disconnect. `settings` are the delegate's.
namespace HotspotProtection {

void install(AppDelegate &app, Settings &settings, QDBusConnection system, QDBusConnection session,
             Scheduler *scheduler = nullptr);

}  // namespace HotspotProtection
