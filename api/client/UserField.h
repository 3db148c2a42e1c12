#pragma once

#include <QString>
#include <optional>

// The account field that an update changes.
enum class UserField { username, password, email };

// The parameter that carries the new value: "new_username", "new_password", "new_email".
QString updateParameter(UserField field);
// The parameter that carries the current value, for the password only: "old_password".
std::optional<QString> oldParameter(UserField field);
