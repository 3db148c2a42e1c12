#pragma once

#include <QString>

// A record that shows a localized country name.
class CountryNameable {
public:
    virtual ~CountryNameable() = default;

    virtual QString localizedCountryName() const = 0;

    // The name of a region code ("DE") in the language of the user's current locale
    // (QLocale()), or the empty text when the locale has no name for it.
    static QString countryName(const QString &countryCode);

protected:
    CountryNameable() = default;
    CountryNameable(const CountryNameable &) = default;
    CountryNameable &operator=(const CountryNameable &) = default;
};
