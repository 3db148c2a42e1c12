#include "api/model/NumberText.h"

#include <locale.h>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

// strtod in the C locale whatever the process's locale is.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

template <class Char>
std::optional<qint64> parseWhole(const Char *begin, const Char *end) {
    if (begin == end) return std::nullopt;
    bool negative = false;
    if (*begin == Char('+') || *begin == Char('-')) {
        negative = *begin == Char('-');
        ++begin;
        if (begin == end) return std::nullopt;
    }
    // Accumulate as a negative number so that the lowest value fits too.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (const Char *p = begin; p != end; ++p) {
        if (*p < Char('0') || *p > Char('9')) return std::nullopt;
        const int digit = int(*p - Char('0'));
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    if (value == lowest) return std::nullopt;
    return -value;
}

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::optional<qint64> NumberText::wholeNumber(std::string_view text) {
    return parseWhole(text.data(), text.data() + text.size());
}

std::optional<qint64> NumberText::wholeNumber(QStringView text) {
    return parseWhole(text.utf16(), text.utf16() + text.size());
}

std::optional<double> NumberText::realNumber(std::string_view text) {
    if (text.empty() || isCSpace(text.front())) return std::nullopt;
    // strtod needs a terminated text; an embedded NUL then ends the literal early and the
    // length check below refuses it.
    const std::string terminated(text);
    char *end = nullptr;
    const double value = strtod_l(terminated.c_str(), &end, cLocale());
    if (end != terminated.c_str() + terminated.size()) return std::nullopt;
    return value;
}
