#pragma once

#include "api/model/FeatureId.h"
#include "api/model/Product.h"

#include <QDateTime>
#include <QtGlobal>
#include <optional>

class KeyedDecodingContainer;

// The account's subscription. Its dates and billing id never fail the record: a missing or
// unreadable one is simply absent.
struct Subscription {
    bool active = false;
    qint64 daysLeft = 0;
    std::optional<QDateTime> ends;
    Product product;
    std::optional<QDateTime> started;
    std::optional<QDateTime> canceled;
    std::optional<qint64> lastBillingId;

    // Whether the plan's feature identifiers hold the given one.
    bool hasFeature(FeatureId feature) const;
    // Whether there is a cancel date, whatever it is.
    bool isCanceled() const { return canceled.has_value(); }

    static Subscription decode(const KeyedDecodingContainer &container);

    bool operator==(const Subscription &other) const = default;
};
