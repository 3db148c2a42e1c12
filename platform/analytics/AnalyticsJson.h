#pragma once

#include <nlohmann/json.hpp>

#include <QVariant>

// A property value as JSON: texts, whole numbers, reals, flags, lists and maps; anything else
// as its text, an invalid value as null.
nlohmann::json analyticsJson(const QVariant &value);
