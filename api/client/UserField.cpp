/*
 * Translates an account field into its request parameter names. The switch has no default case, so
 * a compiler can warn about a new enumerator without a name.
 */
#include "api/client/UserField.h"

QString updateParameter(UserField field) {
    switch (field) {
        case UserField::username:
            return QStringLiteral("new_username");
        case UserField::password:
            return QStringLiteral("new_password");
        case UserField::email:
            return QStringLiteral("new_email");
    }
    return {};
}

std::optional<QString> oldParameter(UserField field) {
    if (field == UserField::password) return QStringLiteral("old_password");
    return std::nullopt;
}
