// Malformed, truncated, wrongly typed and huge input: every decoder answers with a value or
// an error, never a crash.
#include "ModelTestSupport.h"
#include "api/model/ApiJsonDecoder.h"
#include "api/model/ClientVersion.h"
#include "api/model/Country.h"
#include "api/model/Device.h"
#include "api/model/FavoriteItem.h"
#include "api/model/OAuthToken.h"
#include "api/model/Server.h"
#include "api/model/Status.h"
#include "api/model/User.h"

namespace {

// Whether each record type decodes the text as one record and as a list.
struct Outcome {
    bool user, status, server, country, device, token, servers, countries, favorites;
};

Outcome decodeAll(const QByteArray &text) {
    const JsonDecoder decoder;
    return {bool(decoder.decode<User>(text)),
            bool(decoder.decode<Status>(text)),
            bool(decoder.decode<Server>(text)),
            bool(decoder.decode<Country>(text)),
            bool(decoder.decode<Device>(text)),
            bool(decoder.decode<OAuthToken>(text)),
            bool(decoder.decodeArray<Server>(text)),
            bool(decoder.decodeArray<Country>(text)),
            bool(decoder.decodeArray<FavoriteItem>(text))};
}

bool any(const Outcome &o) {
    return o.user || o.status || o.server || o.country || o.device || o.token || o.servers ||
           o.countries || o.favorites;
}

}  // namespace

TEST(BadInput, EveryTruncationOfTheFixturesIsAnError) {
    for (const char *name : {"user.json", "status.json", "devices.json"}) {
        const QByteArray whole = fixture(name);
        // The whole text minus trailing white space is the shortest text that is JSON.
        const qsizetype complete = whole.trimmed().size();
        for (qsizetype length = 0; length < complete; ++length) {
            EXPECT_FALSE(any(decodeAll(whole.left(length)))) << name << " cut at " << length;
        }
        EXPECT_TRUE(any(decodeAll(whole))) << name;
    }
}

TEST(BadInput, MalformedAndWronglyShapedDocumentsAreErrors) {
    for (const char *text : {"",
                             " ",
                             "null",
                             "true",
                             "0",
                             "\"x\"",
                             "{",
                             "[",
                             "[}",
                             "{\"id\":}",
                             "{'id': 1}",
                             "{\"id\": 1,}",
                             "[1, 2, 3]",
                             "[[]]",
                             "[null]",
                             "{\"id\": NaN}",
                             "{\"id\": 1e400}",
                             "{\"user_name\": \"\\ud800\"}",
                             "\xff\xfe{}",
                             "{\"a\":1} trailing"}) {
        const Outcome outcome = decodeAll(QByteArray(text));
        EXPECT_FALSE(outcome.user || outcome.status || outcome.server || outcome.country ||
                     outcome.device || outcome.token)
            << text;
        EXPECT_FALSE(outcome.servers || outcome.countries || outcome.favorites) << text;
    }
    // An empty list is a list.
    EXPECT_TRUE(decodeAll("[]").servers);
}

TEST(BadInput, HugeAndDeepInputIsHandled) {
    // Nesting far deeper than any answer, where a record is expected.
    const QByteArray deep = QByteArray(200000, '[') + QByteArray(200000, ']');
    EXPECT_FALSE(any(decodeAll(deep)));
    const QByteArray deepObject =
        "{\"countrycode\":\"DE\",\"city\":\"B\",\"location\":" + QByteArray(100000, '[') +
        QByteArray(100000, ']') + "}";
    EXPECT_FALSE(JsonDecoder().decode<Server>(deepObject));

    // A text of several megabytes in a field, and a number text far beyond 64 bits.
    const QByteArray longText(4 * 1024 * 1024, '7');
    const auto server = JsonDecoder().decode<Server>(
        "{\"countrycode\":\"DE\",\"city\":\"B\",\"id\":\"" + longText + "\",\"name\":\"" +
        longText + "\",\"distance\":\"" + longText + "\"}");
    ASSERT_TRUE(server);
    EXPECT_EQ((*server.value)->id(), -1);
    EXPECT_EQ((*server.value)->apiName().size(), longText.size());
    EXPECT_EQ(ClientVersion::fromText(QString::fromLatin1(longText + ".1")).minor, 1);

    // Many elements: the list decodes as a whole.
    QByteArray many = "[";
    for (int i = 0; i < 50000; ++i) {
        many += i ? "," : "";
        many += "{\"countrycode\":\"DE\"}";
    }
    many += "]";
    EXPECT_EQ(JsonDecoder().decodeArray<Country>(many).value->size(), 50000u);
    many.insert(many.size() - 1, ",{}");
    const auto broken = JsonDecoder().decodeArray<Country>(many);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error->codingPath(), "[50000].countrycode");
}

// Past the nesting limit a text is refused before anything is built from it, whichever way it
// is read; at the limit it decodes, and brackets inside a text are no nesting.
TEST(BadInput, NestingPastTheLimitIsRefusedOnEveryWay) {
    const auto nested = [](std::size_t levels) {
        return QByteArray(qsizetype(levels), '[') + QByteArray(qsizetype(levels), ']');
    };
    // A server with a member no record reads.
    const auto server = [](const QByteArray &extra) {
        return "{\"countrycode\":\"DE\",\"city\":\"B\",\"extra\":" + extra + "}";
    };
    const auto list = [&](const QByteArray &extra) { return "[" + server(extra) + "]"; };
    const std::size_t limit = JsonDecoder::maxDepth;
    const QString tooDeep = "The given data nests deeper than 64 levels.";
    const QString notJson = "The given data was not valid JSON.";
    struct Case {
        const char *name;
        QByteArray record;
        QByteArray list;
        bool decodes;
        QString error = {};
    };
    const Case cases[] = {
        {"at the limit", server(nested(limit - 1)), list(nested(limit - 2)), true},
        {"one level past it", server(nested(limit)), list(nested(limit - 1)), false, tooDeep},
        {"brackets in a text", server("\"\\\"" + QByteArray(1000, '[') + "\""),
         list("\"" + QByteArray(1000, '{') + "\\\\\""), true},
        {"an open-ended text", QByteArray(1 << 20, '['), QByteArray(1 << 20, '['), false, tooDeep},
        {"deep inside a later member or element",
         "{\"countrycode\":\"DE\",\"extra\":" + QByteArray(1 << 20, '['),
         "[" + server("1") + "," + QByteArray(1 << 20, '['), false, tooDeep},
        // A NUL ends the input for the parser: what follows is never read.
        {"a deep part after the end of the input",
         server("1") + QByteArray(1, '\0') + QByteArray(1 << 20, '['),
         list("1") + QByteArray(1, '\0') + QByteArray(1 << 20, '['), true},
        // The first fault in the text is the one told, however the text is read.
        {"broken before its deep part", "{\"countrycode\" 1" + QByteArray(1 << 20, '['),
         "[{\"countrycode\" 1" + QByteArray(1 << 20, '['), false, notJson},
    };
    const JsonDecoder decoder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = decoder.decode<Server>(c.record);
        const auto document = decoder.decodeArray<Server>(c.list);
        const auto text = decoder.decodeArrayFromText<Server>(c.list);
        EXPECT_EQ(bool(record), c.decodes);
        EXPECT_EQ(bool(document), c.decodes);
        EXPECT_EQ(bool(text), c.decodes);
        if (c.decodes) continue;
        for (const auto *error : {&record.error, &document.error, &text.error}) {
            ASSERT_TRUE(error->has_value());
            EXPECT_EQ((*error)->kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_EQ((*error)->debugDescription(), c.error);
        }
    }
}

// A document costs tens of bytes a value however short the text: past a bound on its values a
// text is refused before one is built. A long list read from its text builds none and is not
// bound so.
TEST(BadInput, DocumentsOfTooManyValuesAreRefusedUnbuilt) {
    const std::size_t limit = JsonDecoder::maxDocumentValues;
    const auto zeros = [](std::size_t count) {
        QByteArray text = "[0";
        text.reserve(qsizetype(2 * count + 1));
        for (std::size_t i = 1; i < count; ++i) text += ",0";
        return text + "]";
    };
    // At the bound the text is read, and fails for what it holds.
    const auto atLimit = JsonDecoder().decodeArray<FavoriteItem>(zeros(limit));
    ASSERT_FALSE(atLimit);
    EXPECT_EQ(atLimit.error->kind(), DecodingError::Kind::typeMismatch);

    const auto why = [](const auto &result) -> std::string {
        return result.error ? result.error->debugDescription().toStdString() : "decoded";
    };
    const std::string refused = "The given data holds more than 1000000 values.";
    const QByteArray past = zeros(limit + 1);
    EXPECT_EQ(why(JsonDecoder().decodeArray<FavoriteItem>(past)), refused);
    EXPECT_EQ(why(JsonDecoder().decode<User>(past)), refused);
    QByteArray empties = "[{}";
    for (std::size_t i = 1; i < limit / 2 + 1; ++i) empties += ",{}";
    empties += "]";
    EXPECT_EQ(why(JsonDecoder().decodeArray<FavoriteItem>(empties)), refused);

    QByteArray countries = "[";
    for (std::size_t i = 0; i < limit / 2 + 1; ++i) {
        countries += i ? ",{\"countrycode\":\"DE\"}" : "{\"countrycode\":\"DE\"}";
    }
    countries += "]";
    const auto fromText = JsonDecoder().decodeArrayFromText<Country>(countries);
    ASSERT_TRUE(fromText);
    EXPECT_EQ(fromText.value->size(), limit / 2 + 1);
}
