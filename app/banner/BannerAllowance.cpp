/*
 * Keeps one refillable bucket per kind, timed by the scheduler's clock. Buckets start full; a take
 * refills the kinds it is asked for, checks them all, and only then subtracts.
 */
#include "app/banner/BannerAllowance.h"

#include "platform/runtime/Scheduler.h"

#include <algorithm>

BannerAllowance::BannerAllowance(Scheduler *scheduler)
    : m_scheduler(scheduler ? *scheduler : Scheduler::shared()) {
    const double now = m_scheduler.now();
    for (int i = 0; i < kKinds; ++i) {
        m_buckets[i].left = limit(Kind(i)).burst;
        m_buckets[i].since = now;
    }
}

void BannerAllowance::refill(Kind kind, double now) {
    Bucket &bucket = m_buckets[index(kind)];
    const Limit allowed = limit(kind);
    // Fractions add up: an empty browserLaunch bucket holds 0.5 after 5 seconds, too little for a
    // take, and 1 after 10. A clock that steps back adds nothing.
    bucket.left = std::min(allowed.burst,
                           bucket.left + std::max(0.0, now - bucket.since) * allowed.perSecond);
    bucket.since = now;
}

bool BannerAllowance::take(std::initializer_list<Kind> kinds) {
    const double now = m_scheduler.now();
    bool enough = true;
    // There is no early return, so each kind that is short counts its own refusal.
    for (const Kind kind : kinds) {
        refill(kind, now);
        if (m_buckets[index(kind)].left < 1) {
            ++m_buckets[index(kind)].refusals;
            enough = false;
        }
    }
    if (!enough) return false;
    for (const Kind kind : kinds) m_buckets[index(kind)].left -= 1;
    return true;
}
