/*
 * Pins down which JSON values the lenient readers of KeyedDecodingContainer accept and what they
 * make of them. The reader tests run a table through readV(), which parses a small object, builds
 * a container over it and hands that to a lambda calling one reader; a value that cannot be used
 * comes back as an empty optional. Dates and whole-number texts are also tested directly through
 * ServiceDate and NumberText. The last test covers the strict side, where requiredText() throws a
 * DecodingError and JsonDecoder::parse() returns one.
 */
#include "api/model/JsonDecoder.h"
#include "api/model/KeyedDecodingContainer.h"
#include "api/model/NumberText.h"
#include "api/model/ServiceDate.h"

#include <gtest/gtest.h>
#include <QLocale>
#include <QTimeZone>
#include <cmath>
#include <limits>

namespace {

// Reads the member "v" of a JSON object text with one reader of the container.
template <class Read>
auto readV(const char *json, Read read) {
    // The document and decoder live until read returns, and the plain auto return type hands the
    // result back by value. Malformed JSON throws here, so the table texts must be well-formed
    // even where the value is meant to be refused.
    const nlohmann::json document = nlohmann::json::parse(json);
    const JsonDecoder decoder;
    const KeyedDecodingContainer container(document, decoder);
    return read(container);
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

}  // namespace

TEST(LenientDecoding, IntAcceptsWholeNumbersAndSignedDigitTexts) {
    struct Case {
        const char *json;
        std::optional<qint64> expected;
    };
    // A JSON number counts by its value, so 42.0 and 1e3 are whole, but a text must be an optional
    // sign and digits, so "1e3" is refused where 1e3 gives 1000. The range is that of qint64:
    // 9223372036854775807 is the largest, and one more is refused in both forms rather than
    // wrapped.
    const Case cases[] = {
        {R"({"v": 42})", 42},
        {R"({"v": "42"})", 42},
        {R"({"v": "+42"})", 42},
        {R"({"v": "-0"})", 0},
        {R"({"v": "007"})", 7},
        {R"({"v": -9223372036854775808})", std::numeric_limits<qint64>::min()},
        {R"({"v": "9223372036854775807"})", std::numeric_limits<qint64>::max()},
        {R"({"v": 42.0})", 42},  // a whole value written with a point
        {R"({"v": 1e3})", 1000},
        {R"({"v": "4.2"})", std::nullopt},
        {R"({"v": 4.2})", std::nullopt},
        {R"({"v": true})", std::nullopt},
        {R"({"v": " 42"})", std::nullopt},
        {R"({"v": "42 "})", std::nullopt},
        {R"({"v": ""})", std::nullopt},
        {R"({"v": "+"})", std::nullopt},
        {R"({"v": "1e3"})", std::nullopt},
        {R"({"v": "9223372036854775808"})", std::nullopt},
        {R"({"v": 9223372036854775808})", std::nullopt},
        {R"({"v": 1e300})", std::nullopt},
        {R"({"v": null})", std::nullopt},
        {R"({"v": [1]})", std::nullopt},
        {R"({"v": {"a": 1}})", std::nullopt},
        {R"({"w": 42})", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(readV(c.json, [](const auto &r) { return r.decodeInt("v"); }), c.expected)
            << c.json;
    }
}

TEST(LenientDecoding, DoubleAndTimeIntervalAcceptNumbersAndRealLiterals) {
    struct Case {
        const char *json;
        std::optional<double> expected;
    };
    // Texts may use an exponent, a hexadecimal form or a word: "1e3" is 1000 and "0x10" is 16. The
    // whole text has to be the number, so a blank at either end, a unit, a decimal comma or an
    // escaped NUL after 2.5 makes it fail instead of yielding the part before.
    const Case cases[] = {
        {R"({"v": 2.5})", 2.5},
        {R"({"v": "2.5"})", 2.5},
        {R"({"v": "1e3"})", 1000},
        {R"({"v": 1200})", 1200},
        {R"({"v": "1200"})", 1200},
        {R"({"v": "-.5"})", -0.5},
        {R"({"v": "0x10"})", 16},
        {R"({"v": "infinity"})", std::numeric_limits<double>::infinity()},
        {R"({"v": " 2.5"})", std::nullopt},
        {R"({"v": "2.5 "})", std::nullopt},
        {R"({"v": "2,5"})", std::nullopt},
        {R"({"v": ""})", std::nullopt},
        {R"({"v": "20 min"})", std::nullopt},
        {R"({"v": "2.5\u0000"})", std::nullopt},
        {R"({"v": true})", std::nullopt},
        {R"({"v": null})", std::nullopt},
        {R"({"v": [2.5]})", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(readV(c.json, [](const auto &r) { return r.decodeDouble("v"); }), c.expected)
            << c.json;
        // Time intervals follow the same table with no change of unit: 1200 stays 1200.
        EXPECT_EQ(readV(c.json, [](const auto &r) { return r.decodeTimeInterval("v"); }),
                  c.expected)
            << c.json;
    }
    // NaN is tested apart because it is unequal to itself and would fail the table's comparison
    // even when read as expected.
    const auto notANumber =
        readV(R"({"v": "nan"})", [](const auto &r) { return r.decodeDouble("v"); });
    ASSERT_TRUE(notANumber.has_value());
    EXPECT_TRUE(std::isnan(*notANumber));
}

TEST(LenientDecoding, BoolAcceptsFlagsWholeNumbersAndTexts) {
    struct Case {
        const char *json;
        std::optional<bool> expected;
    };
    // Of the whole numbers 1 is true and the others, 2 and -1 included, are false, as are texts
    // such as "TRUE" and "yes". An empty optional is left for null, a missing member, the fraction
    // 1.5, an object or an array.
    const Case cases[] = {
        {R"({"v": true})", true},       {R"({"v": false})", false},
        {R"({"v": 1})", true},          {R"({"v": 0})", false},
        {R"({"v": 2})", false},         {R"({"v": -1})", false},
        {R"({"v": 1.0})", true},        {R"({"v": "true"})", true},
        {R"({"v": "1"})", true},        {R"({"v": "TRUE"})", false},
        {R"({"v": "yes"})", false},     {R"({"v": "0"})", false},
        {R"({"v": ""})", false},        {R"({"v": null})", std::nullopt},
        {R"({})", std::nullopt},        {R"({"v": 1.5})", std::nullopt},
        {R"({"v": {}})", std::nullopt}, {R"({"v": [true]})", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(readV(c.json, [](const auto &r) { return r.decodeBool("v"); }), c.expected)
            << c.json;
    }
}

TEST(LenientDecoding, StringNeverTurnsNumbersIntoText) {
    struct Case {
        const char *json;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {R"({"v": "abc"})", QStringLiteral("abc")},
        {R"({"v": "Zürich \u00e9"})", QStringLiteral("Zürich é")},
        {R"({"v": ""})", QString()},
        {R"({"v": 123})", std::nullopt},
        {R"({"v": true})", std::nullopt},
        {R"({"v": null})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(readV(c.json, [](const auto &r) { return r.decodeString("v"); }), c.expected)
            << c.json;
    }
}

TEST(LenientDecoding, DateReadsOnlyTheServicePatternInUtc) {
    struct Case {
        const char *json;
        std::optional<QDateTime> expected;
    };
    // Days are checked against the calendar: 29 February passes in 2020 and fails in 2019. The
    // number 1551675967 is the first row's moment in epoch seconds and is still refused, as a date
    // must be text.
    const Case cases[] = {
        {R"({"v": "2019-03-04 05:06:07"})", utc(2019, 3, 4, 5, 6, 7)},
        {R"({"v": "2020-01-31 23:59:59"})", utc(2020, 1, 31, 23, 59, 59)},
        {R"({"v": "2020-01-31 13:05:00"})", utc(2020, 1, 31, 13, 5, 0)},
        {R"({"v": "2020-02-29 00:00:00"})", utc(2020, 2, 29, 0, 0, 0)},
        {R"({"v": "2019-02-29 00:00:00"})", std::nullopt},
        {R"({"v": "2019-03-04T05:06:07Z"})", std::nullopt},
        {R"({"v": "2019-03-04"})", std::nullopt},
        {R"({"v": "31.01.2020"})", std::nullopt},
        {R"({"v": "2019-03-04 24:00:00"})", std::nullopt},
        {R"({"v": "2019-13-04 05:06:07"})", std::nullopt},
        {R"({"v": "2019-03-04 05:06:07 "})", std::nullopt},
        {R"({"v": "0000-01-01 00:00:00"})", std::nullopt},
        {R"({"v": 1551675967})", std::nullopt},
        {R"({"v": null})", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto date = readV(c.json, [](const auto &r) { return r.decodeDate("v"); });
        EXPECT_EQ(date, c.expected) << c.json;
        if (date) {
            // QDateTime equality compares moments, so a local time for the same instant would pass
            // the check above; the time specification needs its own test.
            EXPECT_EQ(date->timeSpec(), Qt::UTC) << c.json;
        }
    }
}

TEST(LenientDecoding, DatesAreGregorianWhateverTheUsersCalendar) {
    // The service's year 2019 must stay 2019 for a user with a Buddhist (2562) or Japanese
    // (Reiwa 1) calendar.
    const QLocale saved;
    const QByteArray savedLang = qgetenv("LANG");
    for (const char *name : {"th_TH@calendar=buddhist", "ja_JP@calendar=japanese"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        qputenv("LANG", name);
        // The locale and LANG belong to the whole process. EXPECT lets the test reach the
        // restoring lines after a mismatch, where ASSERT would leave with the other calendar still
        // set.
        EXPECT_EQ(ServiceDate::parse("2019-05-01 12:00:00"), utc(2019, 5, 1, 12, 0, 0)) << name;
        EXPECT_EQ(ServiceDate::parse("2019-05-01 12:00:00")->toSecsSinceEpoch(), 1556712000)
            << name;
    }
    QLocale::setDefault(saved);
    qputenv("LANG", savedLang);
}

TEST(LenientDecoding, WholeNumberTextOnUtf16MatchesTheByteForm) {
    for (const char *text :
         {"12", "+3", "-9223372036854775808", "9223372036854775808", "", "-", "1 ", "x"}) {
        EXPECT_EQ(NumberText::wholeNumber(QString::fromLatin1(text)),
                  NumberText::wholeNumber(std::string_view(text)))
            << text;
    }
    // These are digits to Unicode, but only the ASCII ones count.
    EXPECT_EQ(NumberText::wholeNumber(QStringLiteral("１２")), std::nullopt);  // full-width
}

TEST(LenientDecoding, StrictReadsReportTheKindAndPathOfTheFailure) {
    struct Case {
        const char *json;
        DecodingError::Kind kind;
    };
    // The strict read keeps apart what the lenient readers merge into one empty optional: a
    // missing member, a null and a value of another type.
    const Case cases[] = {
        {R"({})", DecodingError::Kind::keyNotFound},
        {R"({"v": null})", DecodingError::Kind::valueNotFound},
        {R"({"v": 1})", DecodingError::Kind::typeMismatch},
    };
    for (const auto &c : cases) {
        const nlohmann::json document = nlohmann::json::parse(c.json);
        const JsonDecoder decoder;
        const KeyedDecodingContainer container(document, decoder);
        try {
            container.requiredText("v");
            ADD_FAILURE() << c.json;
        } catch (const DecodingError &error) {
            EXPECT_EQ(error.kind(), c.kind) << c.json;
            EXPECT_EQ(error.codingPath(), "v") << c.json;
            EXPECT_FALSE(error.description().isEmpty());
        }
    }
    EXPECT_EQ(JsonDecoder::parse("{").error->kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(JsonDecoder::parse("").error->kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(description(JsonDecodeError::IntParsingFailed),
              "The value cannot be converted to an Int");
}
