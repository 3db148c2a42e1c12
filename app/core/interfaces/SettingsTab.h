#pragma once

#include <cstdint>

// The tabs of the settings window; a screen opens the window at one of them.
enum class SettingsTab : std::uint8_t { general = 0, account = 1, debug = 2, connection = 3 };
