#pragma once

// The one place that picks the Linux implementation of each platform layer. The layers'
// base classes know none of their implementations; the program calls this once at start,
// and tests that meet the real desktop services call it too (or install test doubles).
namespace LinuxPlatform {

void install();

}  // namespace LinuxPlatform
