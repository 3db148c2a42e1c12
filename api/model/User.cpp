/*
 * Builds the account from the service's answer. The subscription is decoded as part of it, so its
 * failure passes through and no partly filled User is returned.
 */
#include "api/model/User.h"

#include "api/model/DecodingError.h"
#include "api/model/KeyedDecodingContainer.h"
#include "api/model/NumberText.h"

User User::decode(const KeyedDecodingContainer &container) {
    User user;
    user.id = container.requiredInteger("id");
    user.username = container.requiredText("user_name");
    user.active = container.requiredInteger("active") == 1;
    user.subscription = container.requiredNested<Subscription>("subscription");
    try {
        user.location = container.optionalNested<Location>("location");
    } catch (const DecodingError &) {
        user.location = std::nullopt;
    }
    user.email = container.optionalText("user_email");
    // The count arrives as text: "3" gives 3, "three" gives none, and a missing member leaves the
    // field at none.
    if (const auto devices = container.optionalText("activateddevices")) {
        user.activatedDevices = NumberText::wholeNumber(QStringView(*devices));
    }
    return user;
}
