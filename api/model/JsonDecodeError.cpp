/*
 * Gives the fixed English text that describes a decoding error.
 */
#include "api/model/JsonDecodeError.h"

QString description(JsonDecodeError error) {
    switch (error) {
        case JsonDecodeError::IntParsingFailed:
            return QStringLiteral("The value cannot be converted to an Int");
    }
    return {};
}
