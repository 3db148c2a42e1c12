// What the request logs show of replies, and how the decoders take replies built to hurt.
#include <gtest/gtest.h>

#include "api/client/v1/ApiLogMasking.h"
#include "api/model/Country.h"
#include "api/model/Device.h"
#include "api/model/FavoriteItem.h"
#include "api/model/JsonDecoder.h"
#include "api/model/OAuthToken.h"
#include "api/model/Server.h"
#include "api/model/Status.h"
#include "api/model/User.h"

namespace {

// A depth of 3 gives [[[]]]. The text is well formed and takes two bytes a level, so 20,000 levels
// are 40,000 bytes, below the 64 KiB above which the log shows a length alone.
QByteArray nestedArrays(int depth) {
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// A depth of 2 with the key a gives {"a":{"a":1}}. Each level costs the key's length plus five
// bytes, and the innermost 1 adds one more.
QByteArray nestedObjects(int depth, const QByteArray &key) {
    QByteArray text;
    for (int i = 0; i < depth; ++i) text += "{\"" + key + "\":";
    return text + "1" + QByteArray(depth, '}');
}

}  // namespace

TEST(ApiLogMasking, ReplyBodiesAreShownMaskedOrByTheirLengthAlone) {
    struct Case {
        const char *name;
        QByteArray body;
        bool secret;
        QString expected;
    };
    // Masked members are found at any depth shown here, and the output lists keys in sorted order.
    // A bare JSON string counts as "not JSON", which keeps tok-123 out of the log. The secret flag
    // hides even a harmless body. The last case is valid JSON, but its 70,000 blanks and two
    // brackets exceed 65,536 bytes.
    const Case cases[] = {
        {"JSON with secrets", R"({"token":"t","secret":"s","n":[{"password":"p"}]})", false,
         R"({"n":[{"password":"OBFUSCATED"}],"secret":"OBFUSCATED","token":"OBFUSCATED"})"},
        {"a form body with a token", "oauth_token=abc&oauth_token_secret=def", false,
         "<38 bytes, not JSON>"},
        {"a JSON text alone", R"("tok-123")", false, "<9 bytes, not JSON>"},
        {"not UTF-8", QByteArray("\xff\xfe", 2), false, "<2 bytes, not JSON>"},
        {"a secret reply", R"({"a":1})", true, "OBFUSCATED"},
        {"over 64 KiB", "[" + QByteArray(70'000, ' ') + "]", false, "<70002 bytes>"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ApiLogMasking::maskedReplyBody(c.body, c.secret), c.expected) << c.name;
    }
}

TEST(ApiLogMasking, DeepReplyIsCutOffInsteadOfExhaustingTheStack) {
    const QString arrays = ApiLogMasking::maskedReplyBody(nestedArrays(20'000), false);
    // Sixty-four levels are written out, then the string "..." stands for all that lies deeper.
    EXPECT_TRUE(arrays.startsWith(QString(64, '[') + "\"...\"")) << arrays.left(80).toStdString();
    // Deep, yet under the length that is logged by its length alone.
    const QString objects = ApiLogMasking::maskedReplyBody(nestedObjects(4'000, "password"), false);
    // The outermost key is already a masked one, so its whole value is replaced and no nesting is
    // left. The input has 4,000 levels of 13 bytes plus one, 52,001 bytes.
    EXPECT_EQ(objects, R"({"password":"OBFUSCATED"})");
    // At six bytes a level this is 60,001 bytes, still under the limit. A result below 1,000
    // characters leaves room for fewer than 167 of the 10,000 levels.
    const QString plain = ApiLogMasking::maskedReplyBody(nestedObjects(10'000, "a"), false);
    EXPECT_TRUE(plain.contains("\"...\""));
    EXPECT_LT(plain.size(), 1000);
}

TEST(ApiDecoding, DeepRepliesFailToDecodeWithoutExhaustingTheStack) {
    const QByteArray arrays = nestedArrays(20'000);
    const QByteArray objects = nestedObjects(20'000, "a");
    // Here the record begins like a usable one and the depth sits inside a single member, so a
    // check of the outermost value alone would not catch it.
    const QByteArray deepMember =
        R"({"id":1,"countrycode":"DE","name":)" + nestedObjects(20'000, "a") + "}";
    for (const QByteArray &body : {arrays, objects, deepMember}) {
        const JsonDecoder decoder;
        EXPECT_FALSE(decoder.decode<Server>(body));
        EXPECT_FALSE(decoder.decode<Status>(body));
        EXPECT_FALSE(decoder.decode<User>(body));
        EXPECT_FALSE(decoder.decode<OAuthToken>(body));
        EXPECT_FALSE(decoder.decodeArray<Server>(body));
        EXPECT_FALSE(decoder.decodeArray<Country>(body));
        EXPECT_FALSE(decoder.decodeArray<Device>(body));
        EXPECT_FALSE(decoder.decodeArray<FavoriteItem>(body));
        // The wrapping makes the deep value an element of a well-formed list, which sends it
        // through the decoding of elements.
        EXPECT_FALSE(decoder.decodeArray<Server>("[" + body + "]"));
    }
}
