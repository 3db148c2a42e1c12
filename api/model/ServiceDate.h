#pragma once

#include <QDateTime>
#include <optional>
#include <string_view>

// The service's timestamps: "yyyy-MM-dd HH:mm:ss" on the 24-hour clock, in UTC. They are
// always read in the Gregorian calendar, whatever calendar and locale the user has chosen,
// so a user with a Buddhist or Japanese calendar sees the same moments as everyone else.
class ServiceDate final {
public:
    ServiceDate() = delete;

    // The moment in UTC, or none for any text that is not exactly such a timestamp of a
    // real day and time.
    static std::optional<QDateTime> parse(std::string_view text);
};
