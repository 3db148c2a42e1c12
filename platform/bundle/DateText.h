#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

// The long date with the short time of `moment` as the locale writes it ("January 15, 2026 at
// 8:00 AM" in en_US), in `zone`. The calendar is always the Gregorian one, whatever calendar
// the locale would choose, so a date reads the same as on the service's pages. An empty or
// malformed identifier means en_US.
QString longDateShortTimeText(const QDateTime &moment, const QString &localeIdentifier,
                              const QTimeZone &zone);
// In the user's locale and time zone.
QString longDateShortTimeText(const QDateTime &moment);
