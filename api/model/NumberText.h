#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <string_view>

// The two ways the service's texts turn into numbers.
class NumberText final {
public:
    NumberText() = delete;

    // An optional sign and one or more digits 0-9, nothing else (no blanks, point or
    // exponent), within a signed 64-bit integer: "+7", "-0" and "007" read; " 7", "7.0",
    // "1e3", "" and a sign alone don't.
    static std::optional<qint64> wholeNumber(std::string_view text);
    static std::optional<qint64> wholeNumber(QStringView text);

    // The whole text is one floating-point literal as strtod reads it in the C locale
    // (decimal, hexadecimal, infinity and not-a-number spellings), with no leading white
    // space and nothing after it.
    static std::optional<double> realNumber(std::string_view text);
};
