// The server and country lists are read straight from the reply's text; the document path
// stays for everything else. Both must give the same list, or the same error, for every
// input: the JSON texts of the model's table tests, the decoder fuzzer's seeds, and the
// cases below that only a list read from text can get wrong.
#include "ModelTestSupport.h"
#include "RecordPortrait.h"

#include <QDir>
#include <QRegularExpression>

namespace {

template <class T>
void expectAgreement(const QByteArray &text, const QString &origin) {
    const JsonDecoder decoder;
    const auto fromDocument = decoder.decodeArray<T>(text);
    const auto fromText = decoder.decodeArrayFromText<T>(text);
    EXPECT_EQ(bool(fromText), bool(fromDocument)) << origin.toStdString();
    EXPECT_EQ(fromText.error, fromDocument.error) << origin.toStdString();
    EXPECT_EQ(RecordPortrait::ofList(fromText), RecordPortrait::ofList(fromDocument))
        << origin.toStdString() << ": " << text.left(300).toStdString();
}

void expectAgreementOnLists(const QByteArray &text, const QString &origin) {
    expectAgreement<Server>(text, origin);
    expectAgreement<Country>(text, origin);
}

// The JSON texts written in the model's test sources: every raw string literal.
QList<QByteArray> tableTestTexts() {
    QList<QByteArray> texts;
    static const QRegularExpression literal(QStringLiteral(R"re(R"\((.*?)\)")re"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QDir folder(QStringLiteral(MODEL_TEST_SOURCES));
    for (const QString &name : folder.entryList({QStringLiteral("*.cpp")}, QDir::Files)) {
        if (name == QLatin1String("ListFromTextTest.cpp")) continue;
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        auto matches = literal.globalMatch(QString::fromUtf8(file.readAll()));
        while (matches.hasNext()) texts << matches.next().captured(1).toUtf8();
    }
    return texts;
}

}  // namespace

TEST(ListFromText, AgreesWithTheDocumentOnEveryTableTestText) {
    const QList<QByteArray> texts = tableTestTexts();
    // The model's tables hold well over a hundred texts; a handful means the sources moved.
    ASSERT_GT(texts.size(), 100);
    for (const QByteArray &text : texts) {
        expectAgreementOnLists(text, QString::fromUtf8(text));
        expectAgreementOnLists('[' + text + ']', QString::fromUtf8(text) + " in a list");
        expectAgreementOnLists("[" + text + ",\n" + text + "]",
                               QString::fromUtf8(text) + " twice in a list");
    }
}

TEST(ListFromText, AgreesWithTheDocumentOnTheFuzzerSeeds) {
    const QDir folder(QStringLiteral(FUZZ_SEEDS));
    const QStringList names = folder.entryList(QDir::Files);
    ASSERT_FALSE(names.isEmpty()) << FUZZ_SEEDS;
    for (const QString &name : names) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray text = file.readAll();
        expectAgreementOnLists(text, name);
        expectAgreementOnLists('[' + text + ']', name + " in a list");
    }
}

TEST(ListFromText, AgreesWithTheDocumentWhereOnlyAStreamCouldGoWrong) {
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    const QByteArray place = R"("countrycode": "DE", "city": "Berlin")";
    const QByteArray cases[] = {
        // Of two members with one name the later counts, even when the earlier would fail.
        R"([{"countrycode": 1, "countrycode": "DE", "city": "Berlin", "id": 1, "id": "2"}])",
        R"([{"location": {"language": 1}, "location": {"city": "Wien"}}])",
        R"([{"location": {"city": "Wien"}, "location": "AT", "countrycode": "DE"}])",
        R"([{"statistics": {"totalusers": 1, "maxusers": 2, "maxusers": "3"}, )" + place + "}]",
        R"([{"configurations": [{"port": 1}], "configurations": [], )" + place + "}]",
        R"([{"name": 1, "name": "x", "countrycode": "DE"}])",
        // Elements that are no objects, before and after good ones.
        "[1]",
        R"([{"countrycode": "DE", "city": "Berlin"}, "x"])",
        R"([{"countrycode": "DE", "city": "Berlin"}, null, {}])",
        R"([{"countrycode": "DE", "city": "Berlin"}, [{"countrycode": "DE"}]])",
        R"([[], {"countrycode": "DE"}])",
        // No list at all.
        R"({"countrycode": "DE", "city": "Berlin"})",
        "42",
        "\"[]\"",
        "null",
        // A failing element, then a text that stops being JSON: not JSON wins.
        R"([{"id": 1}, {"countrycode": "DE", "city": "Berlin"}, )",
        R"([{"id": 1}] [])",
        R"([{"countrycode": "DE", "city": "Berlin"}] x)",
        R"([{"countrycode": "DE", "city": "Berlin", "latitude": 1e400}])",
        R"([{"countrycode": "DE", "city": "Berlin", "junk": nul}])",
        "[{\"countrycode\": \"DE\", \"city\": \"Berl\xff\"}]",
        R"([{"countrycode": "DE", "city": "\ud800"}])",
        // Numbers at and past the integer limits, and texts with escapes.
        R"([{"id": 9223372036854775807, "max_users": 9223372036854775808, )"
        R"("total_users": -9223372036854775809, "content_id": 18446744073709551616, )"
        R"("type": 2.0, "full": 1e0, "distance": -0.0, )" +
            place + "}]",
        R"([{"id": 1.5, "Max_Users": "007", "totalusers": "+3", "distance": "0x1p4", )"
        R"("latitude": "nan", "longitude": "-inf", "full": "true", )" +
            place + "}]",
        R"([{"countrycode": "D\u0000E", "city": "B\u00e9rlin\n", "name": "\ud83d\ude00"}])",
        // Deep nesting in a member no record reads, and in an element of the wrong kind.
        R"([{"countrycode": "DE", "city": "Berlin", "extra": )" + deep + "}]",
        "[" + deep + "]",
        // Blank, byte-order mark, empty.
        " \n\t[ ]\r\n",
        "\xef\xbb\xbf[{\"countrycode\": \"DE\", \"city\": \"Berlin\"}]",
        "[]",
        "",
        // A failure deep inside a nested record reports its path.
        R"([{"countrycode": "DE", "city": "Berlin"}, {"countrycode": "DE", "city": "Berlin", )"
        R"("configurations": [{}, {"type": "ipsec", "localdns": ["x"]}]}])",
        R"([{"countrycode": "DE", "city": "B"}, {"location": {"language": {}}}])",
        R"([{"countrycode": "DE", "city": "B", "configurations": {"0": {}}}])",
        R"([{"countrycode": "DE", "city": "B", "configurations": [1]}])",
    };
    for (const QByteArray &text : cases) expectAgreementOnLists(text, QString::fromUtf8(text));
}

TEST(ListFromText, ReadsALongListWhole) {
    QByteArray text = "[";
    for (int i = 0; i < 20000; ++i) {
        if (i) text += ',';
        text += QStringLiteral(R"({"id": %1, "countrycode": "DE", "city": "Berlin",)"
                               R"( "statistics": {"totalusers": %1, "maxusers": 20000}})")
                    .arg(i)
                    .toUtf8();
    }
    text += ']';
    const auto servers = JsonDecoder().decodeArrayFromText<Server>(text);
    ASSERT_TRUE(servers);
    ASSERT_EQ(servers.value->size(), 20000u);
    EXPECT_EQ(servers.value->back()->id(), 19999);
    EXPECT_EQ(servers.value->back()->statistics().load(), 99);
    expectAgreement<Server>(text, QStringLiteral("20,000 servers"));
}
