#pragma once

// The moments at which a banner may be shown.
enum class BannerZone { startup = 0, beforeConnect = 1, afterConnect = 2, afterDisconnect = 3 };
