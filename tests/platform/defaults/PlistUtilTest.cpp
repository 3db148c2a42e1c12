// The binary property lists written here are read by another implementation, and the other
// way round: the plistutil command of libplist-utils converts between binary and XML.
#include <gtest/gtest.h>

#include "platform/defaults/PropertyList.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <cstdlib>
#include <iostream>

namespace {

// Runs once before the first test. Without the command the whole program ends with status 77, so
// that a missing tool is not reported as a row of failed tests.
class RequirePlistutil : public ::testing::Environment {
public:
    void SetUp() override {
        if (!QStandardPaths::findExecutable("plistutil").isEmpty()) return;
        std::cerr
            << "plistutil is not installed (package libplist-utils): nothing to compare with\n";
        std::exit(77);
    }
};
// Registered while static objects are initialised, which is before main can start the tests.
// GoogleTest takes ownership of the object, so it is not deleted here, and nothing reads the
// pointer.
[[maybe_unused]] ::testing::Environment *const requirePlistutil =
    ::testing::AddGlobalTestEnvironment(new RequirePlistutil);

// The folder macro has to expand to a string literal, because it is joined with the "/%1" at
// compile time.
QString fixture(const char *name) {
    return QStringLiteral(QUORLIN_FIXTURES "/%1").arg(name);
}

// Wrapped in its own type so that a UID does not compare as a plain integer.
QVariant uid(quint64 value) {
    return QVariant::fromValue(PropertyListUid{value});
}

// Runs plistutil on a file and answers what it wrote, or fails the test.
QByteArray plistutil(const QString &input, const char *format) {
    // The folder is deleted when the function returns, so the output is read into memory before
    // that.
    QTemporaryDir dir;
    const QString output = dir.filePath("out");
    QProcess process;
    process.start("plistutil", {"-i", input, "-o", output, "-f", format});
    // Checks in a function that returns a value have to be EXPECT, since ASSERT needs a void
    // function. After a failure the caller may therefore get empty bytes.
    EXPECT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QFile file(output);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray plistutilOnData(const QByteArray &data, const char *format) {
    QTemporaryDir dir;
    QFile file(dir.filePath("in"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    // Closing writes out what QFile still buffers; the other process could otherwise read a short
    // file.
    file.close();
    return plistutil(file.fileName(), format);
}

// The XML form read into the same value model; a {"CF$UID": n} dictionary is a UID.
QVariant xmlValue(QXmlStreamReader &xml) {
    // Expects the reader on a start element and leaves it on the matching end element, which lets
    // the loops below go on with the next sibling. The name is copied because xml.name() is a view
    // that changes once the reader moves.
    const QString name = xml.name().toString();
    if (name == "dict") {
        QVariantMap entries;
        while (xml.readNextStartElement()) {
            const QString key = xml.readElementText();
            // A key without a value after it ends the dictionary, keeping the entries read so far.
            if (!xml.readNextStartElement()) break;
            entries.insert(key, xmlValue(xml));
        }
        // The size check keeps a dictionary that has this key among others as a dictionary.
        // {"CF$UID": 3} alone becomes uid(3).
        if (entries.size() == 1 && entries.contains("CF$UID"))
            return uid(entries["CF$UID"].toULongLong());
        return entries;
    }
    if (name == "array") {
        QVariantList items;
        while (xml.readNextStartElement()) items.append(xmlValue(xml));
        return items;
    }
    if (name == "true" || name == "false") {
        // Moves past the end tag. Left there, the reader would make the enclosing loop take it for
        // the end of its own container.
        xml.skipCurrentElement();
        return name == "true";
    }
    const QString text = xml.readElementText();
    if (name == "integer") return text.toLongLong();
    if (name == "real") return text.toDouble();
    // The base64 text may be broken into indented lines: simplified() turns each run of white
    // space into one space, and remove() takes those out.
    if (name == "data") return QByteArray::fromBase64(text.simplified().remove(' ').toLatin1());
    if (name == "date") return QDateTime::fromString(text, Qt::ISODate).toUTC();
    return text;
}

// Answers an invalid QVariant if the root is not a plist element or holds nothing, so a comparison
// with a real value fails.
QVariant parseXml(const QByteArray &document) {
    QXmlStreamReader xml(document);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist")) return {};
    if (!xml.readNextStartElement()) return {};
    return xmlValue(xml);
}

}  // namespace

TEST(Plistutil, ReadsWhatPropertyListWrites) {
    // The values survive the detour through text: 1234.5 is exact in binary, and the date falls on
    // a whole second. The integers include both ends of the signed 64-bit range.
    const QVariantMap record{
        {"flag", true},
        {"off", false},
        {"integers", QVariantList{0, 255, 65536, -1, std::numeric_limits<qlonglong>::min(),
                                  std::numeric_limits<qlonglong>::max()}},
        {"real", 1234.5},
        {"text", QStringLiteral("Grüße – 😀")},
        {"data", QByteArray("\x00\x01\xfe\xff", 4)},
        {"date", QDateTime(QDate(2023, 11, 5), QTime(8, 9, 10), Qt::UTC)},
        {"nested",
         QVariantMap{{"items", QVariantList{QVariantMap{{"countryCode", "AT"}}, QVariantList{}}}}},
        {"reference", uid(3)},
    };
    const QByteArray xml = plistutilOnData(PropertyList::encode(record).data, "xml");
    ASSERT_TRUE(xml.startsWith("<?xml")) << xml.toStdString();
    // The record holds plain int values while the XML reader answers qlonglong, so the comparison
    // is made with the canonical form.
    EXPECT_EQ(parseXml(xml), PropertyList::canonical(record).value) << xml.toStdString();
}

TEST(Plistutil, WritesWhatPropertyListReads) {
    const QByteArray binary = plistutil(fixture("record.xml"), "bin");
    ASSERT_TRUE(binary.startsWith("bplist00"));
    const PropertyListDecoded decoded = PropertyList::decode(binary);
    ASSERT_TRUE(decoded.ok()) << decoded.error.toStdString();

    // Integers are written as qlonglong, the type that decoding answers.
    const QVariantMap expected{
        {"activeFeatures", QVariantList{qlonglong(2), qlonglong(5), qlonglong(7)}},
        {"checkForUpdates", true},
        {"getBetaUpdates", false},
        {"clientIdentifier", "0F8E1A52-3C1B-4D2A-9E57-6B1C2D3E4F50"},
        {"environment", qlonglong(-3)},
        {"bigCounter", std::numeric_limits<qlonglong>::max()},
        {"distance", 1234.5},
        {"icon", QByteArray("\x00\x01\x02\xfd\xfe\xff", 6)},
        {"installed", QDateTime(QDate(2023, 11, 5), QTime(8, 9, 10), Qt::UTC)},
        {"title", QStringLiteral("Zürich – Grüße")},
        {"lastLocation",
         QVariantMap{
             {"category", qlonglong(3)}, {"countryCode", "DE"}, {"serviceName", "Streaming"}}},
    };
    EXPECT_EQ(decoded.value, QVariant(expected));

    QFile source(fixture("record.xml"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // The XML source is also read directly. This ties the XML reader above to the decoder through
    // a file that neither of them wrote.
    EXPECT_EQ(parseXml(source.readAll()), decoded.value);
}

TEST(Plistutil, ReadsTheWindowFrameArchivesAsKeyedArchives) {
    const QVariant point = parseXml(plistutilOnData(PropertyList::archivePoint({12, 34}), "xml"));
    const QVariantMap archive = point.toMap();
    EXPECT_EQ(archive.value("$archiver"), QVariant("NSKeyedArchiver"));
    EXPECT_EQ(archive.value("$version"), QVariant(qlonglong(100000)));
    EXPECT_EQ(archive.value("$top"), QVariant(QVariantMap{{"root", uid(1)}}));
    // A UID is an index into this list: "root" is 1, the value itself, whose "$class" is 2, the
    // class description. Changing the order would break both references.
    EXPECT_EQ(archive.value("$objects"),
              QVariant(QVariantList{"$null",
                                    QVariantMap{{"$class", uid(2)},
                                                {"NS.pointval", "{12, 34}"},
                                                {"NS.special", qlonglong(1)}},
                                    QVariantMap{{"$classes", QVariantList{"NSValue", "NSObject"}},
                                                {"$classname", "NSValue"}}}));

    // Index 1 is the value again. A size differs from a point in the key of its text and in
    // "NS.special", 2 instead of 1.
    const QVariantMap size = parseXml(plistutilOnData(PropertyList::archiveSize({800, 600}), "xml"))
                                 .toMap()["$objects"]
                                 .toList()[1]
                                 .toMap();
    EXPECT_EQ(size.value("NS.sizeval"), QVariant("{800, 600}"));
    EXPECT_EQ(size.value("NS.special"), QVariant(qlonglong(2)));
}

TEST(Plistutil, WindowFrameArchivesFromOtherWritersAreRead) {
    const QByteArray point = plistutil(fixture("point-archive.xml"), "bin");
    const QByteArray size = plistutil(fixture("size-archive.xml"), "bin");
    EXPECT_EQ(PropertyList::unarchivePoint(point), std::optional<QPointF>(QPointF(412, 305.5)));
    EXPECT_EQ(PropertyList::unarchiveSize(size), std::optional<QSizeF>(QSizeF(820, 600)));
    // Both archives hold a pair of numbers, yet neither may be read as the other kind.
    EXPECT_FALSE(PropertyList::unarchiveSize(point).has_value());
    EXPECT_FALSE(PropertyList::unarchivePoint(size).has_value());
}
