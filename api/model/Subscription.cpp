/*
 * Reads a subscription record and looks up features in its plan. The active flag, the days left
 * and the product are required, so a failure in one of them fails the whole record.
 */
#include "api/model/Subscription.h"

#include "api/model/KeyedDecodingContainer.h"

#include <algorithm>

// Compares raw identifiers one after another; a plan without identifiers has no feature.
bool Subscription::hasFeature(FeatureId feature) const {
    const auto &ids = product.plan.featureIds;
    return std::find(ids.begin(), ids.end(), rawValue(feature)) != ids.end();
}

namespace {

// "last_billing" is an object whose "id" is a whole number; anything else gives none.
std::optional<qint64> lastBillingIdOf(const KeyedDecodingContainer &container) {
    const auto billing = container.member("last_billing");
    if (!billing) return std::nullopt;
    const auto found = billing->member("id");
    if (!found) return std::nullopt;
    return found->exactInteger();
}

}  // namespace

Subscription Subscription::decode(const KeyedDecodingContainer &container) {
    Subscription subscription;
    // Only 1 means active: 0 or 2 gives false without failing the record.
    subscription.active = container.requiredInteger("active") == 1;
    subscription.daysLeft = container.requiredInteger("days_left");
    subscription.product = container.requiredNested<Product>("product");
    subscription.ends = container.decodeDate("enddate");
    subscription.started = container.decodeDate("startdate");
    subscription.canceled = container.decodeDate("canceldate");
    // Goes through member lookups instead of a nested decode, so an odd billing object can't fail
    // the subscription.
    subscription.lastBillingId = lastBillingIdOf(container);
    return subscription;
}
