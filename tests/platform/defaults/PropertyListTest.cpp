/*
 * Checks the reader and writer of binary property lists against each other and against data built
 * by hand. Well-formed values go through encode and decode and must come back in canonical form.
 * For malformed input the helpers below assemble a list byte by byte, so that one field at a time
 * can be made wrong and the matching error looked for. The last tests cover the archives of points
 * and sizes, which are ordinary property lists with a fixed structure on top.
 */
#include <gtest/gtest.h>

#include "platform/defaults/PropertyList.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUrl>
#include <cmath>
#include <limits>
#include <random>

namespace {

QVariant uid(quint64 value) {
    return QVariant::fromValue(PropertyListUid{value});
}

// In UTC because decoding answers dates that way.
QDateTime utc(int year, int month, int day, int hour, int minute, int second, int msec = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::UTC);
}

// Every kind of value the format holds, with the edges of the integer widths, texts that
// need UTF-16, and empty containers.
QVariantMap richRecord() {
    // The values already have the types that decoding answers, such as qlonglong and QVariantMap,
    // so the record can be compared with the decoded value directly. The milliseconds 250 and 500
    // are exact binary fractions of a second and lose nothing when a date is stored as a double.
    return {
        {"flagOn", true},
        {"flagOff", false},
        {"integers",
         QVariantList{qlonglong(0), qlonglong(255), qlonglong(256), qlonglong(65536),
                      qlonglong(4294967296LL), qlonglong(-1), std::numeric_limits<qlonglong>::min(),
                      std::numeric_limits<qlonglong>::max()}},
        {"reals", QVariantList{0.1, -0.0, 1e300, -2.5}},
        {"ascii", QStringLiteral("Best location")},
        {"unicode", QStringLiteral("Grüße aus Zürich 😀")},
        {"empty", QString()},
        {"bytes", QByteArray("\x00\x01\xfe\xff", 4)},
        {"noBytes", QByteArray()},
        {"date", utc(2024, 2, 29, 23, 59, 58, 250)},
        {"oldDate", utc(1970, 1, 1, 0, 0, 0, 500)},
        {"nested", QVariantMap{{"items", QVariantList{QVariantMap{{"countryCode", "DE"},
                                                                  {"category", qlonglong(3)}},
                                                      QVariantList{}, QVariantMap{}}}}},
        {"reference", uid(7)},
    };
}

// Lays out a binary property list from objects already in their binary form.
QByteArray bplist(const std::vector<QByteArray> &objects, int refSize = 1, quint64 top = 0) {
    // The layout is an 8-byte header, the objects, a table with the offset of each object, and a
    // 32-byte trailer. An object's position in the vector is the number by which others refer to
    // it.
    QByteArray data("bplist00");
    std::vector<quint64> offsets;
    for (const QByteArray &object : objects) {
        offsets.push_back(quint64(data.size()));
        data += object;
    }
    const quint64 table = quint64(data.size());
    for (quint64 offset : offsets) {
        // Four bytes for each offset, highest byte first; the trailer has to announce the same
        // width.
        for (int shift = 24; shift >= 0; shift -= 8) data += char((offset >> shift) & 0xff);
    }
    // Six zero bytes, the offset width, the reference width, then object count, root and table
    // position in 8 bytes each. Counted from the end of the data these start at 26, 25, 24, 16 and
    // 8, which the tests below use to overwrite single fields.
    QByteArray trailer(6, '\0');
    trailer += char(4);
    trailer += char(refSize);
    for (quint64 value : {quint64(objects.size()), top, table}) {
        for (int shift = 56; shift >= 0; shift -= 8) trailer += char((value >> shift) & 0xff);
    }
    return data + trailer;
}

// Writes the lowest "size" bytes of the value, highest first: bigEndian(0x0102, 2) gives 01 02.
// Higher bytes are dropped without notice, so the size must fit the value.
QByteArray bigEndian(quint64 value, int size) {
    QByteArray bytes;
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) bytes += char((value >> shift) & 0xff);
    return bytes;
}

QByteArray marker(int type, quint64 count) {
    // The type sits in the upper four bits and a small count in the lower four: type 0xA with
    // count 3 is A3. The low value 15 announces that the count follows as an integer, so a count
    // of 15 already needs the long form. There 0x13 marks an 8-byte integer: type 0x5 with count
    // 20 is 5F 13 and then 20 in eight bytes.
    if (count < 15) return QByteArray(1, char((type << 4) | int(count)));
    return QByteArray(1, char((type << 4) | 0xF)) + char(0x13) + bigEndian(count, 8);
}

// The marker carries the length, so no terminating zero is stored: "x" becomes 51 78.
QByteArray ascii(const char *text) {
    return marker(0x5, qstrlen(text)) + text;
}

// Holds object numbers, not the objects: array({1}) is A1 01. The reference width must be the one
// given to bplist.
QByteArray array(const std::vector<quint64> &refs, int refSize = 1) {
    QByteArray object = marker(0xA, refs.size());
    for (quint64 ref : refs) object += bigEndian(ref, refSize);
    return object;
}

// A chain of arrays, each holding the next one.
QByteArray nestedArrays(int depth) {
    // For a depth of 3, object 0 holds 1, object 1 holds 2, and object 2 is empty. References take
    // 4 bytes because a depth of 100000 goes beyond what one or two bytes can number.
    std::vector<QByteArray> objects;
    for (int i = 0; i < depth; ++i) {
        objects.push_back(i + 1 < depth ? array({quint64(i + 1)}, 4) : array({}, 4));
    }
    return bplist(objects, 4);
}

// Replaces as many bytes as it is given, so the length and the other offsets stay as they were.
void overwrite(QByteArray &data, qsizetype at, const QByteArray &bytes) {
    data.replace(at, bytes.size(), bytes);
}

}  // namespace

TEST(PropertyList, RoundTripsEveryValueType) {
    const QVariantMap record = richRecord();
    const PropertyListEncoded encoded = PropertyList::encode(record);
    ASSERT_TRUE(encoded.ok()) << encoded.error.toStdString();
    EXPECT_TRUE(encoded.data.startsWith("bplist00"));

    const PropertyListDecoded decoded = PropertyList::decode(encoded.data);
    ASSERT_TRUE(decoded.ok()) << decoded.error.toStdString();
    EXPECT_EQ(decoded.value, QVariant(record));
    // Two QDateTime values are equal when they name the same moment, so the time specification
    // needs its own check.
    EXPECT_EQ(decoded.value.toMap().value("date").toDateTime().timeSpec(), Qt::UTC);
    // -0.0 equals 0.0, so the comparison above would not notice a lost sign.
    EXPECT_TRUE(std::signbit(decoded.value.toMap().value("reals").toList().at(1).toDouble()));
}

TEST(PropertyList, TopLevelScalarsAndNotANumberRoundTrip) {
    // The root may be a single value; it does not have to be a dictionary.
    for (const QVariant &value : {QVariant(true), QVariant(qlonglong(-42)),
                                  QVariant(QStringLiteral("x")), QVariant(QVariantList{})}) {
        const PropertyListDecoded decoded = PropertyList::decode(PropertyList::encode(value).data);
        ASSERT_TRUE(decoded.ok()) << decoded.error.toStdString();
        EXPECT_EQ(decoded.value, value);
    }
    // Not a number is unequal to itself, so it cannot go through the loop above.
    const PropertyListDecoded nan =
        PropertyList::decode(PropertyList::encode(std::numeric_limits<double>::quiet_NaN()).data);
    ASSERT_TRUE(nan.ok());
    EXPECT_TRUE(std::isnan(nan.value.toDouble()));
}

TEST(PropertyList, CanonicalFormIsWhatDecodingAnswers) {
    // Summer time in Berlin is two hours ahead, so this is 10:00:00.123 in UTC.
    const QDateTime berlin(QDate(2023, 6, 1), QTime(12, 0, 0, 123), QTimeZone("Europe/Berlin"));
    struct Case {
        QVariant given;
        QVariant expected;
    };
    // Each row gives a value as a caller may hold it and the one type it is brought to: integers
    // become qlonglong, float becomes double, lists and hashes become QVariantList and
    // QVariantMap. Half a surrogate pair cannot be written as valid text and turns into the
    // replacement character.
    const Case cases[] = {
        {QVariant(int(7)), QVariant(qlonglong(7))},
        {QVariant(uint(7)), QVariant(qlonglong(7))},
        {QVariant(short(-3)), QVariant(qlonglong(-3))},
        {QVariant(quint64(9)), QVariant(qlonglong(9))},
        {QVariant(1.5f), QVariant(1.5)},
        {QVariant(QStringList{"a", "b"}), QVariant(QVariantList{"a", "b"})},
        {QVariant(QVariantHash{{"k", 1}}), QVariant(QVariantMap{{"k", qlonglong(1)}})},
        {QVariant(berlin), QVariant(berlin.toUTC())},
        {QVariant("text"), QVariant(QStringLiteral("text"))},
        {QVariant(QString(QChar(0xD800)) + "x"),
         QVariant(QString(QChar::ReplacementCharacter) + "x")},
    };
    for (const Case &c : cases) {
        const PropertyListDecoded canonical = PropertyList::canonical(c.given);
        ASSERT_TRUE(canonical.ok()) << c.given.typeName();
        EXPECT_EQ(canonical.value, c.expected) << c.given.typeName();
        // QVariant compares numbers across types, so int 7 equals qlonglong 7; without this check
        // a value left in its old type would pass.
        EXPECT_EQ(canonical.value.typeId(), c.expected.typeId()) << c.given.typeName();
        // Encodes the value as given, not its canonical form, so both ways have to arrive at the
        // same result.
        const PropertyListDecoded decoded =
            PropertyList::decode(PropertyList::encode(c.given).data);
        EXPECT_EQ(decoded.value, c.expected) << c.given.typeName();
    }
}

TEST(PropertyList, RefusesValuesItCannotStoreAndSaysWhere) {
    // Starts with one list and wraps it maxDepth times, which makes maxDepth + 1 levels, one too
    // many.
    QVariant deep = QVariantList{};
    for (int i = 0; i < PropertyList::maxDepth; ++i) deep = QVariantList{deep};

    struct Case {
        QVariant value;
        const char *fragment;
    };
    // The error begins with the path to the value: in "a.b[1]" the 1 is a zero-based index, as the
    // list holds a valid number at 0 and the absent value at 1. The UID 1 << 32 is the first one
    // that no longer fits in 32 bits.
    const Case cases[] = {
        {QVariant(QUrl("https://example.com")), "the value: a value of type QUrl"},
        {QVariantMap{{"a", QVariantMap{{"b", QVariantList{1, QVariant()}}}}}, "a.b[1]: an absent"},
        {QVariant(std::numeric_limits<quint64>::max()), "beyond the signed 64-bit range"},
        {QVariant(QString("a") + QChar(0) + "b"), "U+0000"},
        {QVariantMap{{QString("k") + QChar(0), 1}}, "a key holds U+0000"},
        {QVariant(utc(2100, 1, 1, 0, 0, 0)), "outside the years 1933 to 2068"},
        {QVariant(utc(1900, 1, 1, 0, 0, 0)), "outside the years 1933 to 2068"},
        {QVariant(QDateTime()), "an invalid date"},
        {uid(quint64(1) << 32), "a UID beyond 32 bits"},
        {deep, "nested deeper than 512 levels"},
    };
    for (const Case &c : cases) {
        const PropertyListEncoded encoded = PropertyList::encode(c.value);
        EXPECT_FALSE(encoded.ok()) << c.fragment;
        // A refused value leaves no partial data that could be written to a file by mistake.
        EXPECT_TRUE(encoded.data.isEmpty());
        EXPECT_TRUE(encoded.error.contains(QLatin1String(c.fragment)))
            << encoded.error.toStdString();
        // Both functions have to refuse the same values with the same words.
        EXPECT_EQ(PropertyList::canonical(c.value).error, encoded.error);
    }
}

TEST(PropertyList, DecodingAnswersAnErrorForMalformedInput) {
    // Small enough to count through: the array is at byte 8, the text at 10, the offset table at
    // 12 and the trailer at 20, 52 bytes in all. The copies below each damage one field of it.
    const QByteArray valid = bplist({array({1}), ascii("x")});
    ASSERT_TRUE(PropertyList::decode(valid).ok());

    QByteArray badSizes = valid;
    // An offset width of 9 bytes, more than a 64-bit number has.
    overwrite(badSizes, badSizes.size() - 26, QByteArray(1, char(9)));
    QByteArray noRoot = valid;
    // Objects 0 and 1 exist, so root 2 is the first number outside.
    overwrite(noRoot, noRoot.size() - 16, bigEndian(2, 8));
    QByteArray tableOutside = valid;
    overwrite(tableOutside, tableOutside.size() - 8, bigEndian(1u << 30, 8));
    QByteArray tooManyObjects = valid;
    // Claims 2^40 objects in 52 bytes, which must be refused before room is reserved for them.
    overwrite(tooManyObjects, tooManyObjects.size() - 24, bigEndian(quint64(1) << 40, 8));
    QByteArray offsetOutside = valid;
    // The last table entry lies just before the 32-byte trailer; it is the offset of object 1, the
    // text.
    overwrite(offsetOutside, offsetOutside.size() - 32 - 4, bigEndian(0x7fffffff, 4));

    // Forty arrays each name the next one twice, so 41 small objects would unfold into 2^40 texts.
    // Neither the depth nor the size of the data is unusual; the limit on the number of values has
    // to stop it.
    std::vector<QByteArray> laughs;
    for (quint64 i = 0; i < 40; ++i) laughs.push_back(array({i + 1, i + 1}));
    laughs.push_back(ascii("ha"));

    struct Case {
        const char *name;
        QByteArray data;
        // A part of the expected message, so that a case cannot pass by failing for a different
        // reason.
        const char *fragment;
    };
    // Some rows need their bytes explained. D1 01 02 is a dictionary whose key is object 1, the
    // integer 10 01. Marker 14 is a 16-byte integer, here 2^64. The far date is the double 2^46,
    // counted in seconds. Marker 84 is a UID of five bytes, here 2^32. Marker 5E promises 14
    // characters: they would run from byte 9 up to 23 of 48, inside the data but past the offset
    // table at 12, so an object has to end before the table.
    const Case cases[] = {
        {"empty", QByteArray(), "empty"},
        {"header only", QByteArray("bplist00"), "truncated"},
        {"xml", QByteArray("<?xml version=\"1.0\"?><plist><dict/></plist>"),
         "binary property-list format"},
        {"impossible sizes", badSizes, "impossible sizes"},
        {"root beyond objects", noRoot, "no root object"},
        {"offset table outside", tableOutside, "offset table lies outside"},
        {"too many objects", tooManyObjects, "objects"},
        {"object outside", offsetOutside, "lies outside the data"},
        {"dangling reference", bplist({array({5})}), "does not exist"},
        {"array holding itself", bplist({array({0})}), "contains itself"},
        {"cycle through two", bplist({array({1}), array({0})}), "contains itself"},
        {"number as key",
         bplist({QByteArray("\xd1\x01\x02", 3), QByteArray("\x10\x01", 2), ascii("v")}),
         "key that is no text"},
        {"null object", bplist({QByteArray(1, '\0')}), "unsupported marker 0x00"},
        {"set object", bplist({QByteArray("\xc0", 1)}), "unsupported marker 0xc0"},
        {"wide integer", bplist({QByteArray(1, '\x14') + bigEndian(1, 8) + bigEndian(0, 8)}),
         "beyond 64 bits"},
        {"far date", bplist({QByteArray(1, '\x33') + bigEndian(0x42d0000000000000ULL, 8)}),
         "outside the years"},
        {"wide UID", bplist({QByteArray(1, '\x84') + bigEndian(quint64(1) << 32, 5)}),
         "beyond 32 bits"},
        {"huge array count", bplist({marker(0xA, 0x7fffffffffffffffULL)}), "truncated"},
        {"string past the end", bplist({QByteArray("\x5e", 1) + "abc"}), "truncated"},
        {"deep nesting", nestedArrays(100000), "nested deeper than 512 levels"},
        {"shared objects expanding", bplist(laughs), "more than 1048576 values"},
    };
    for (const Case &c : cases) {
        const PropertyListDecoded decoded = PropertyList::decode(c.data);
        EXPECT_FALSE(decoded.ok()) << c.name;
        // No half-read value comes with an error.
        EXPECT_FALSE(decoded.value.isValid()) << c.name;
        EXPECT_TRUE(decoded.error.contains(QLatin1String(c.fragment)))
            << c.name << ": " << decoded.error.toStdString();
    }
}

TEST(PropertyList, NestingUpToTheLimitAndSharedObjectsStillDecode) {
    // The limit itself is still allowed and one level more is not, so the two lines pin the exact
    // border.
    EXPECT_TRUE(PropertyList::decode(nestedArrays(PropertyList::maxDepth)).ok());
    EXPECT_FALSE(PropertyList::decode(nestedArrays(PropertyList::maxDepth + 1)).ok());

    // One object named three times is no cycle, as it never lies inside itself. A check that marks
    // objects as seen for good would refuse this list.
    const PropertyListDecoded shared =
        PropertyList::decode(bplist({array({1, 1, 1}), ascii("same")}));
    ASSERT_TRUE(shared.ok()) << shared.error.toStdString();
    EXPECT_EQ(shared.value, QVariant(QVariantList{"same", "same", "same"}));
}

TEST(PropertyList, InputOverTheSizeLimitIsRefusedBeforeParsing) {
    QByteArray huge("bplist00");
    // One byte over the limit. What follows the header is filler, so an error about the size shows
    // that the length was looked at first.
    huge.resize(PropertyList::maxDataSize + 1, 'x');
    const PropertyListDecoded decoded = PropertyList::decode(huge);
    EXPECT_FALSE(decoded.ok());
    EXPECT_TRUE(decoded.error.contains("more than")) << decoded.error.toStdString();
}

// Every cut and a few thousand random corruptions of a real list: each answer is either
// an error or a value that encodes again. Under the sanitizers this also shows that nothing
// is read outside the data.
TEST(PropertyList, TruncatedOrDamagedDataNeverCrashes) {
    const QByteArray valid = PropertyList::encode(richRecord()).data;
    // The trailer is found from the end of the data, so even a cut of one byte shifts each of its
    // fields.
    for (qsizetype length = 0; length < valid.size(); ++length) {
        EXPECT_FALSE(PropertyList::decode(valid.left(length)).ok()) << "cut at " << length;
    }

    // The fixed seed repeats the same damage on each run with the same standard library, so a
    // reported round can be found again. Adding a draw changes the rounds after it.
    std::mt19937 random(20240229);
    // Both ends of the range are included, hence the size minus one.
    std::uniform_int_distribution<qsizetype> position(0, valid.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> changes(1, 4);
    int decodedAnyway = 0;
    for (int round = 0; round < 5000; ++round) {
        QByteArray damaged = valid;
        for (int i = changes(random); i > 0; --i) damaged[position(random)] = char(byte(random));
        const PropertyListDecoded decoded = PropertyList::decode(damaged);
        if (!decoded.ok()) continue;
        ++decodedAnyway;
        // What decoding lets through must lie within the limits of encoding. A damaged date or UID
        // outside its range has to be refused on reading, or it would fail here.
        const PropertyListEncoded again = PropertyList::encode(decoded.value);
        EXPECT_TRUE(again.ok()) << "round " << round << ": " << again.error.toStdString();
    }
    // Without this the loop could pass while each round ended in an error and nothing was encoded
    // again.
    EXPECT_GT(decodedAnyway, 0) << "damage to text bytes alone leaves a readable list";
}

TEST(PropertyList, PointAndSizeArchivesHaveTheKeyedArchiverStructure) {
    const PropertyListDecoded decoded = PropertyList::decode(PropertyList::archivePoint({12, 34}));
    ASSERT_TRUE(decoded.ok()) << decoded.error.toStdString();
    const QVariantMap archive = decoded.value.toMap();
    EXPECT_EQ(archive.value("$archiver"), QVariant("NSKeyedArchiver"));
    EXPECT_EQ(archive.value("$version"), QVariant(qlonglong(100000)));
    EXPECT_EQ(archive.value("$top"), QVariant(QVariantMap{{"root", uid(1)}}));
    const QVariantList objects = archive.value("$objects").toList();
    // Stops here if the count is wrong, because the lines below index the list directly.
    ASSERT_EQ(objects.size(), 3);
    EXPECT_EQ(objects[0], QVariant("$null"));
    // "root" above points to this object, and its "$class" points to the one after it.
    EXPECT_EQ(objects[1],
              QVariant(QVariantMap{
                  {"$class", uid(2)}, {"NS.special", qlonglong(1)}, {"NS.pointval", "{12, 34}"}}));
    EXPECT_EQ(objects[2], QVariant(QVariantMap{{"$classname", "NSValue"},
                                               {"$classes", QVariantList{"NSValue", "NSObject"}}}));

    const QVariantMap size = PropertyList::decode(PropertyList::archiveSize({640, 480}))
                                 .value.toMap()["$objects"]
                                 .toList()[1]
                                 .toMap();
    EXPECT_EQ(size.value("NS.special"), QVariant(qlonglong(2)));
    EXPECT_EQ(size.value("NS.sizeval"), QVariant("{640, 480}"));
}

TEST(PropertyList, PointsAndSizesRoundTripThroughTheirText) {
    struct Case {
        QPointF point;
        const char *text;
    };
    // The numbers use the shortest text that reads back exactly. 1234567.125 keeps its ten digits
    // instead of being rounded to six, and 1e20 takes the exponent form.
    const Case cases[] = {{{12, 34}, "{12, 34}"},
                          {{-5.5, 0.25}, "{-5.5, 0.25}"},
                          {{0, 0}, "{0, 0}"},
                          {{1e20, 1234567.125}, "{1e+20, 1234567.125}"}};
    for (const Case &c : cases) {
        const QByteArray point = PropertyList::archivePoint(c.point);
        const QVariantMap value =
            PropertyList::decode(point).value.toMap()["$objects"].toList()[1].toMap();
        EXPECT_EQ(value.value("NS.pointval").toString(), QLatin1String(c.text));
        EXPECT_EQ(PropertyList::unarchivePoint(point), std::optional<QPointF>(c.point)) << c.text;
        // The same two numbers serve as width and height, so sizes are checked with negative and
        // very large values too.
        const QSizeF size(c.point.x(), c.point.y());
        EXPECT_EQ(PropertyList::unarchiveSize(PropertyList::archiveSize(size)),
                  std::optional<QSizeF>(size));
    }
}

TEST(PropertyList, UnarchivingAnswersNothingForOtherData) {
    // Builds an archive with the given value at index 1 and its class at index 2, so the cases
    // below can spoil one part and leave the rest intact.
    const auto archiveWith = [](const QVariantMap &value, const QString &className = "NSValue") {
        return PropertyList::encode(
                   QVariantMap{
                       {"$archiver", "NSKeyedArchiver"},
                       {"$version", 100000},
                       {"$top", QVariantMap{{"root", uid(1)}}},
                       {"$objects",
                        QVariantList{"$null", value, QVariantMap{{"$classname", className}}}},
                   })
            .data;
    };
    const QVariantMap point{{"$class", uid(2)}, {"NS.special", 1}, {"NS.pointval", "{1, 2}"}};
    // The unspoiled archive must be readable first; otherwise the refusals below would prove
    // nothing about the part that was changed.
    ASSERT_EQ(PropertyList::unarchivePoint(archiveWith(point)),
              std::optional<QPointF>(QPointF(1, 2)));

    QVariantMap noSpecial = point;
    noSpecial.remove("NS.special");
    QVariantMap badClassRef = point;
    // The archive has the objects 0 to 2, so 9 points to nothing.
    badClassRef["$class"] = uid(9);
    const auto withText = [&](const char *text) {
        // Works on a copy, so the other rows still start from the good point.
        QVariantMap changed = point;
        changed["NS.pointval"] = text;
        return archiveWith(changed);
    };
    struct Case {
        const char *name;
        QByteArray data;
    };
    // The text has to be two finite numbers in braces. "{nan, 2}" has a row of its own because
    // Qt's number parsing accepts "nan", so a successful conversion is not enough.
    const Case cases[] = {
        {"nothing", QByteArray()},
        {"garbage", QByteArray("not an archive")},
        {"plain dictionary", PropertyList::encode(QVariantMap{{"NS.pointval", "{1, 2}"}}).data},
        {"size archive", PropertyList::archiveSize({1, 2})},
        {"other class", archiveWith(point, "NSString")},
        {"no kind", archiveWith(noSpecial)},
        {"dangling class", archiveWith(badClassRef)},
        {"one number", withText("{1}")},
        {"words", withText("{a, b}")},
        {"not a number", withText("{nan, 2}")},
        {"no braces", withText("1, 2")},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(PropertyList::unarchivePoint(c.data).has_value()) << c.name;
    EXPECT_FALSE(PropertyList::unarchiveSize(PropertyList::archivePoint({1, 2})).has_value());
}
