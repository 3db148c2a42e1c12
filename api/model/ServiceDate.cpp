/*
 * Reads a fixed-width timestamp by position: the length and the separators are checked first, then
 * each field is read as plain digits, and QDate and QTime decide whether the numbers make a real
 * day and time. A failure at any step gives none.
 */
#include "api/model/ServiceDate.h"

#include <QCalendar>

namespace {

// Takes ASCII digits only, so a sign or a space fails. The caller must have checked that the text
// reaches at + count.
bool digits(std::string_view text, std::size_t at, std::size_t count, int &value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

}  // namespace

std::optional<QDateTime> ServiceDate::parse(std::string_view text) {
    // 0123456789012345678
    // yyyy-MM-dd HH:mm:ss
    if (text.size() != 19) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    int year, month, day, hour, minute, second;
    if (!digits(text, 0, 4, year) || !digits(text, 5, 2, month) || !digits(text, 8, 2, day) ||
        !digits(text, 11, 2, hour) || !digits(text, 14, 2, minute) ||
        !digits(text, 17, 2, second)) {
        return std::nullopt;
    }
    const QDate date(year, month, day, QCalendar(QCalendar::System::Gregorian));
    const QTime time(hour, minute, second);
    // "2023-02-29 10:00:00" and "2023-02-28 24:00:00" have the right shape and are refused only
    // here.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}
