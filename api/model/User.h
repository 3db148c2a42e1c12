#pragma once

#include "api/model/Location.h"
#include "api/model/Subscription.h"

#include <QString>
#include <QtGlobal>
#include <optional>

class KeyedDecodingContainer;

// The signed-in account as the service reports it.
struct User {
    qint64 id = 0;
    bool cached = false;
    QString username;
    std::optional<QString> email;
    bool active = false;
    Subscription subscription;
    // None when the service sends no readable location; it never fails the user.
    std::optional<Location> location;
    // None when absent or when the text is no whole number.
    std::optional<qint64> activatedDevices;

    bool isFree() const { return subscription.product.plan.isFree; }

    // Fails when "id", "user_name", "active" or "subscription" is missing or of the wrong
    // kind, when the subscription fails, or when "user_email" or "activateddevices" holds a
    // value that is not text.
    static User decode(const KeyedDecodingContainer &container);

    bool operator==(const User &other) const = default;
};
