/*
 * Answers locale questions through ICU and looks up translated texts, all over one State shared by
 * the process. A value given to setIdentifier() decides the current locale, else the environment
 * is read once and remembered. Identifiers and table names are kept in the form
 * canonicalIdentifier() gives, so plain string comparison matches them. The mutex in State is not
 * recursive: the functions ending in Locked expect it to be held, and code that holds it must call
 * identifierLocked() rather than identifier().
 */
#include "platform/bundle/AppLocale.h"

#include "platform/log/Log.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <mutex>

namespace {

static const Log appLocaleLog("AppLocale");

struct State {
    std::mutex mutex;
    // Set but empty means no locale was asked for: setIdentifier("C") stores the empty text here,
    // and text() then gives the English defaults even under LANG=de_DE.
    std::optional<QString> chosen;
    std::optional<QString> environment;
    // A missing entry has not been looked for yet; an empty table was looked for.
    QHash<QString, QHash<QString, QString>> tables;
    // Region names of the identifier they were made for: lists sort by them over and over.
    QString namesIdentifier;
    QHash<QString, QString> regionNames;
};

State &state() {
    static State shared;
    return shared;
}

QString identifierLocked(State &s) {
    if (s.chosen) return *s.chosen;
    if (!s.environment) s.environment = AppLocale::identifierFromEnvironment();
    return *s.environment;
}

// Locale names and region codes go to ICU only in these characters, so no text can add
// keywords or variants to the locale ICU builds.
bool isPlainName(const QString &name, bool allowSeparator) {
    for (QChar c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || (allowSeparator && c == '_');
        if (!plain) return false;
    }
    return true;
}

bool isPlainRegionCode(const QString &code) {
    if (code.isEmpty() || code.size() > 8) return false;
    for (const QChar c : code) {
        if (c.unicode() > 127 || !c.isLetterOrNumber()) return false;
    }
    return true;
}

QString fromIcu(const icu::UnicodeString &text) {
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// The reference points into s.tables and a later insert may move it, so a caller finishes with one
// table before asking for the next, as text() does. A resource that isn't there is remembered as
// an empty table and not tried again until removeStringTables().
const QHash<QString, QString> &tableLocked(State &s, const QString &name) {
    auto found = s.tables.find(name);
    if (found != s.tables.end()) return *found;
    QHash<QString, QString> table;
    QFile file(QStringLiteral(":/strings/%1.json").arg(name));
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        if (!document.isObject())
            appLocaleLog.error("The string table " + file.fileName() + " is not a JSON object");
        const QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.value().isString()) table.insert(it.key(), it.value().toString());
        }
    }
    return *s.tables.insert(name, table);
}

}  // namespace

QString AppLocale::canonicalIdentifier(const QString &name) {
    QString base = name.trimmed();
    // Cut before the character check, since "." and "@" would fail it: "C.UTF-8" becomes "C" and
    // then no locale, "sr_RS@latin" becomes "sr_RS".
    for (QChar mark : {QChar('.'), QChar('@')}) {
        const qsizetype cut = base.indexOf(mark);
        if (cut >= 0) base.truncate(cut);
    }
    base.replace('-', '_');
    if (base.isEmpty() || base == QLatin1String("C") || base == QLatin1String("POSIX") ||
        !isPlainName(base, true)) {
        return {};
    }
    const icu::Locale locale(base.toLatin1().constData());
    const QString language = QString::fromLatin1(locale.getLanguage());
    if (locale.isBogus() || language.isEmpty()) return {};
    // Built from ICU's parts, which also settles the letter case: "zh-hant-tw" gives "zh_Hant_TW".
    // A variant is left out.
    QString result = language;
    if (*locale.getScript()) result += '_' + QString::fromLatin1(locale.getScript());
    if (*locale.getCountry()) result += '_' + QString::fromLatin1(locale.getCountry());
    return result;
}

QString AppLocale::identifierFromEnvironment() {
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        // The first variable with a value decides, even when it names no locale: LC_ALL=C gives
        // the empty text although LANG is de_DE.
        if (!value.isEmpty()) return canonicalIdentifier(value);
    }
    return {};
}

QString AppLocale::identifier() {
    State &s = state();
    std::lock_guard lock(s.mutex);
    return identifierLocked(s);
}

std::optional<QString> AppLocale::languageCode() {
    const QString current = identifier();
    if (current.isEmpty()) return std::nullopt;
    return QString::fromLatin1(icu::Locale(current.toLatin1().constData()).getLanguage());
}

std::optional<QString> AppLocale::regionCode() {
    const QString current = identifier();
    if (current.isEmpty()) return std::nullopt;
    const QString region =
        QString::fromLatin1(icu::Locale(current.toLatin1().constData()).getCountry());
    if (region.isEmpty()) return std::nullopt;
    return region;
}

QString AppLocale::displayNameForRegion(const QString &code) {
    if (code.isEmpty() || code.size() > 8 || !isPlainName(code, false)) return {};
    State &s = state();
    std::lock_guard lock(s.mutex);
    const QString current = identifierLocked(s);
    // Search texts are looked up as codes too, so the cache is kept small.
    if (s.namesIdentifier != current || s.regionNames.size() > 1024) {
        s.regionNames.clear();
        s.namesIdentifier = current;
    }
    const auto cached = s.regionNames.constFind(code);
    if (cached != s.regionNames.constEnd()) return *cached;

    // Anything but a plain code could change what ICU parses as the locale identifier.
    if (!isPlainRegionCode(code)) return {};
    const icu::Locale region("", code.toLatin1().constData());
    // ICU's form of the code, with letters in upper case: "de" gives "DE", so both spellings find
    // "Deutschland", each under its own cache key.
    const QString canonical = QString::fromLatin1(region.getCountry());
    QString result;
    if (!region.isBogus() && !canonical.isEmpty()) {
        const icu::Locale display(current.isEmpty() ? "en" : current.toLatin1().constData());
        icu::UnicodeString name;
        region.getDisplayCountry(display, name);
        result = fromIcu(name);
        // ICU answers the code itself when it knows no name.
        if (result.compare(code, Qt::CaseInsensitive) == 0 || result == canonical) result.clear();
    }
    // Codes without a name are stored too, as the empty text, so ICU is not asked for them again.
    s.regionNames.insert(code, result);
    return result;
}

QString AppLocale::text(const QString &key, const QString &englishDefault) {
    State &s = state();
    std::lock_guard lock(s.mutex);
    const QString current = identifierLocked(s);
    if (current.isEmpty()) return englishDefault;
    const QString language = current.section('_', 0, 0);
    // The fallback is per key, so a "pt_BR" table needs only the texts that differ from "pt".
    // There is no step between: "zh_Hant_TW" is followed by "zh", not by "zh_Hant".
    for (const QString &name : {current, language}) {
        const QHash<QString, QString> &table = tableLocked(s, name);
        const auto found = table.constFind(key);
        if (found != table.constEnd()) return *found;
    }
    return englishDefault;
}

void AppLocale::setIdentifier(std::optional<QString> identifier) {
    State &s = state();
    std::lock_guard lock(s.mutex);
    // Without a value the environment's remembered locale applies again. The region names need no
    // clearing here, as displayNameForRegion() compares identifiers before it uses them.
    s.chosen = identifier ? std::optional<QString>(canonicalIdentifier(*identifier)) : std::nullopt;
}

void AppLocale::setStringTable(const QString &name, const QHash<QString, QString> &table) {
    State &s = state();
    std::lock_guard lock(s.mutex);
    // Stored in canonical form so that text() finds it: "pt-BR" is kept as "pt_BR". It replaces a
    // table already held under that name.
    s.tables.insert(canonicalIdentifier(name), table);
}

void AppLocale::removeStringTables() {
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.tables.clear();
}
