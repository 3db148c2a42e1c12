#pragma once

#include "api/client/ApiEnvironment.h"

#include <QString>
#include <cstdint>
#include <optional>

// The service environment chosen on the debug settings tab. The defaults key "environment"
// holds its raw value.
enum class AppEnvironment { dev = 0, beta = 1, live = 2, staging = 3 };

inline std::optional<AppEnvironment> appEnvironmentFromRawValue(std::int64_t raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<AppEnvironment>(raw);
}

inline int rawValue(AppEnvironment environment) {
    return static_cast<int>(environment);
}

// The API's environment of the same name.
inline ApiEnvironment apiEnvironment(AppEnvironment environment) {
    switch (environment) {
        case AppEnvironment::dev:
            return ApiEnvironment::dev;
        case AppEnvironment::beta:
            return ApiEnvironment::beta;
        case AppEnvironment::live:
            return ApiEnvironment::live;
        case AppEnvironment::staging:
            return ApiEnvironment::staging;
    }
    return ApiEnvironment::live;
}

// The environment's name in capitals: the debug tab's menu title and the analytics instance.
inline QString environmentTitle(AppEnvironment environment) {
    switch (environment) {
        case AppEnvironment::dev:
            return QStringLiteral("DEV");
        case AppEnvironment::beta:
            return QStringLiteral("BETA");
        case AppEnvironment::live:
            return QStringLiteral("LIVE");
        case AppEnvironment::staging:
            return QStringLiteral("STAGING");
    }
    return QStringLiteral("LIVE");
}
