/*
 * Formats a moment through ICU in steps: the locale identifier is checked, a Gregorian format is
 * made for it, and the time zone is put in before the text is written. An invalid moment or a
 * failed format gives the empty text, while a bad identifier or zone gets a default. The
 * one-argument form passes in the user's locale and the system's zone.
 */
#include "platform/bundle/DateText.h"

#include "platform/bundle/AppLocale.h"
#include "platform/log/Log.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

static const Log dateTextLog("DateText");

namespace {

// Only letters, digits and "_" reach ICU, so no identifier can bring keywords of its own
// (another calendar) into the locale.
bool isPlainIdentifier(const QString &identifier) {
    if (identifier.isEmpty()) return false;
    for (const QChar c : identifier) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain) return false;
    }
    return true;
}

}  // namespace

QString longDateShortTimeText(const QDateTime &moment, const QString &localeIdentifier,
                              const QTimeZone &zone) {
    if (!moment.isValid()) return {};
    const QString identifier =
        isPlainIdentifier(localeIdentifier) ? localeIdentifier : QStringLiteral("en_US");
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale(identifier.toLatin1().constData());
    // Thailand's locale, for one, defaults to the Buddhist calendar and would show 2026 as 2569.
    locale.setKeywordValue("calendar", "gregorian", status);
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kLong, icu::DateFormat::kShort, locale));
    // `status` tells of the keyword alone; a failed createDateTimeInstance() shows as a null
    // pointer.
    if (U_FAILURE(status) || !format) {
        dateTextLog.error("No date format for the locale " + identifier);
        return {};
    }
    const QByteArray zoneId = zone.isValid() ? zone.id() : QByteArray("UTC");
    // The format takes ownership of the zone, so nothing here deletes it.
    format->adoptTimeZone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.constData())));
    icu::UnicodeString text;
    format->format(static_cast<UDate>(moment.toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

QString longDateShortTimeText(const QDateTime &moment) {
    return longDateShortTimeText(moment, AppLocale::identifier(), QTimeZone::systemTimeZone());
}
