#pragma once

#include <QString>

// Text order without a locale: Unicode scalar values in order after canonical composition,
// case-sensitive. Canonically equivalent texts compare equal.
class CanonicalText final {
public:
    CanonicalText() = delete;

    // Negative, zero or positive as `a` sorts before, with or after `b`.
    static int compare(const QString &a, const QString &b);
};
