#pragma once

#include <QString>

// The data model's own decoding error: a record that requires a whole number in text form
// got a text that does not read as one.
enum class JsonDecodeError { IntParsingFailed };

QString description(JsonDecodeError error);
