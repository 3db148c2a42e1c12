/*
 * Replaces an unusable interval: 59.9 or infinity becomes 1200, while exactly 60 stays.
 */
#include "app/core/connectivity/StatusPoll.h"

#include <cmath>

namespace StatusPoll {

double interval(double reported) {
    if (!std::isfinite(reported) || reported < minimumInterval) return defaultInterval;
    return reported;
}

}  // namespace StatusPoll
