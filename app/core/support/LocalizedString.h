#pragma once

#include "platform/bundle/AppLocale.h"

#include <QString>

// The program's text for `key` in the user's language, or the English default when the
// string tables have none.
inline QString localizedString(const char *key, const char *englishDefault) {
    return AppLocale::text(QString::fromLatin1(key), QString::fromUtf8(englishDefault));
}
