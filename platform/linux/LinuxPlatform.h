#pragma once

// The one place that picks the Linux implementation of each platform layer. The layers'
// base classes know none of their implementations; the program calls this once at start,
// and tests that meet the real desktop services call it too (or install test doubles).
class LogindSleepWatcher;

namespace LinuxPlatform {

void install();

// The machine's one logind sleep watcher, made by install(): the tunnel holds sleep back with
// it, and the program hears sleep and waking from it.
LogindSleepWatcher &sleepWatcher();

}  // namespace LinuxPlatform
