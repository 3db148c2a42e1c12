// The long date with the short time, in the locale's words but always in the Gregorian
// calendar.
#include <gtest/gtest.h>

#include "platform/bundle/DateText.h"

#include <QTimeZone>

TEST(DateTextTest, WritesTheLocalesLongDateInTheGregorianCalendar) {
    const QDateTime moment(QDate(2026, 1, 15), QTime(8, 0), QTimeZone::utc());
    const QTimeZone berlin("Europe/Berlin");
    struct Case {
        const char *locale;
        QTimeZone zone;
        const char *year;      // the Gregorian year, never a year of another calendar
        const char *contains;  // the month and the clock time as the locale writes them
    };
    const Case cases[] = {
        {"en_US", QTimeZone::utc(), "2026", "January 15"},
        {"en_US", berlin, "2026", "9:00"},
        {"de_DE", berlin, "2026", "15. Januar"},
        // Thai and Japanese-calendar locales would count the years from other epochs.
        {"th_TH", QTimeZone::utc(), "2026", "08:00"},
        {"ja_JP_TRADITIONAL", QTimeZone::utc(), "2026", "1"},
        {"", QTimeZone::utc(), "2026", "January 15"},
        // A keyword smuggled into the identifier is not passed on.
        {"th_TH@calendar=buddhist", QTimeZone::utc(), "2026", "January 15"},
    };
    for (const Case &c : cases) {
        const QString text = longDateShortTimeText(moment, QString::fromLatin1(c.locale), c.zone);
        EXPECT_TRUE(text.contains(QLatin1String(c.year))) << c.locale << ": " << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("2569"))) << c.locale;
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.contains)))
            << c.locale << ": " << text.toStdString();
    }
    EXPECT_EQ(longDateShortTimeText(moment, "en_US", QTimeZone::utc()),
              QString::fromUtf8("January 15, 2026 at 8:00\u202fAM"));
    EXPECT_EQ(longDateShortTimeText(QDateTime(), "en_US", QTimeZone::utc()), QString());
}
