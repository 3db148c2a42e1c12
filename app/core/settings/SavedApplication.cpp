/*
 * Converts the application to and from its keyed form, in which the icon's bytes are kept as data
 * and the two names as text.
 */
#include "app/core/settings/SavedApplication.h"

#include "app/core/settings/KeyedReader.h"

QVariantMap SavedApplication::keyedForm() const {
    return {{"displayName", displayName}, {"bundleIdentifier", bundleIdentifier}, {"icon", icon}};
}

std::optional<SavedApplication> SavedApplication::decode(const QVariant &form, QString *error) {
    KeyedReader reader(form, QStringLiteral("SavedApplication"));
    SavedApplication application;
    application.displayName = reader.requiredText("displayName");
    application.bundleIdentifier = reader.requiredText("bundleIdentifier");
    application.icon = reader.requiredData("icon");
    // One check covers the three reads above, so a partly filled application is not returned.
    if (!reader.ok()) {
        if (error) *error = reader.error();
        return std::nullopt;
    }
    return application;
}
