#pragma once

#include <QHash>
#include <QString>
#include <optional>

// The user's locale: its language and region codes, region names in its language, and the
// application's texts in its language.
//
// The locale comes from the environment as the C library's messages category sees it
// (LC_ALL, then LC_MESSAGES, then LANG); "C", "POSIX" and an empty setting mean no locale,
// so neither code is known. The codes are those the setting names: "de" gives the language
// de and no region, and each caller applies its own fallback.
class AppLocale final {
public:
    AppLocale() = delete;

    // The locale as language, script and region joined by "_" ("de_DE", "zh_Hant_TW"), or
    // the empty text without a locale.
    static QString identifier();
    // Lower-case ISO 639 code ("de").
    static std::optional<QString> languageCode();
    // Upper-case ISO 3166 code or UN M.49 number ("DE", "419").
    static std::optional<QString> regionCode();

    // The name of a region code ("DE", "de", "150") in the current locale's language
    // ("Deutschland" in German), or in English without a locale; the empty text when no name
    // is known for the code.
    static QString displayNameForRegion(const QString &code);

    // The text for `key` in the current language, or `englishDefault` when there is none.
    // Tables are looked up for the whole identifier ("pt_BR"), then for the language ("pt");
    // a table comes from setStringTable() or from the resource ":/strings/<name>.json" (an
    // object of key to text).
    static QString text(const QString &key, const QString &englishDefault);

    // Replaces the environment's locale in this process; nothing goes back to it.
    static void setIdentifier(std::optional<QString> identifier);
    static void setStringTable(const QString &name, const QHash<QString, QString> &table);
    // Forgets every table, so tables are loaded again from the resources.
    static void removeStringTables();

    // The locale the environment names, in the form of identifier().
    static QString identifierFromEnvironment();
    // A POSIX or BCP 47 locale name in the form of identifier(): the codeset and modifier
    // are dropped ("de_DE.UTF-8@euro" gives "de_DE"); "C", "POSIX" and malformed names give
    // the empty text.
    static QString canonicalIdentifier(const QString &name);
};
