// The line between the tray program and a banner process: frames cut from a byte stream as
// it arrives, and the messages of a banner process checked before the tray acts on them.
#include <gtest/gtest.h>

#include "app/banner/BannerChannel.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using BannerChannel::ChildMessage;

// A frame is a four-byte length followed by the JSON body, so dropping the first four bytes leaves
// what the parse functions take. The length itself is not compared with the body here.
QByteArray bodyOf(const QByteArray &frame) {
    return frame.mid(4);
}

TEST(BannerChannelTest, FramesArriveWholeHoweverTheStreamIsCut) {
    const QByteArray stream = BannerChannel::frame(QJsonObject{{"type", "shown"}}) +
                              BannerChannel::frame(QJsonObject{{"type", "disconnect"}});
    // Pieces of 1 and 3 bytes cut inside the four-byte length, 5 brings the length with the first
    // byte of the body, and the full size brings both frames in one append.
    for (const qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(5), stream.size()}) {
        BannerChannel::FrameReader reader(BannerChannel::maxChildFrameBytes);
        QStringList types;
        for (qsizetype at = 0; at < stream.size(); at += piece) {
            reader.append(stream.mid(at, piece));
            // One append may complete no frame or more than one, so the reader is drained until
            // next() comes back empty. Reading a single frame per append would lose the second one
            // when the whole stream arrives at once.
            while (const auto body = reader.next()) {
                types << QJsonDocument::fromJson(*body).object().value("type").toString();
            }
        }
        EXPECT_EQ(types, (QStringList{"shown", "disconnect"})) << piece;
        EXPECT_FALSE(reader.isSpoiled());
    }
}

TEST(BannerChannelTest, AFrameBeyondTheLimitSpoilsTheStreamForGood) {
    BannerChannel::FrameReader reader(16);
    // The prefix 00000011 is 17 in hexadecimal, one more than the reader's limit of 16. All 17
    // bytes of the body follow, so the frame is complete and is refused for its size alone.
    QByteArray frame = QByteArray::fromHex("00000011") + QByteArray(17, 'x');
    reader.append(frame + BannerChannel::frame(QJsonObject{{"type", "shown"}}));
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.isSpoiled());
    // Bytes that arrive after the stream is spoiled do not bring the reader back: next() stays
    // empty.
    reader.append(BannerChannel::frame(QJsonObject{{"type", "shown"}}));
    EXPECT_FALSE(reader.next());
}

TEST(BannerChannelTest, EveryMessageOfABannerProcessSurvivesItsFrame) {
    // What text and value hold depends on the type: a name and its value for storeSetting, an
    // address for openLink. Fields a type does not use keep their defaults, which the comparison
    // of whole messages below relies on.
    const auto made = [](ChildMessage::Type type, QString text = {}, QString value = {},
                         bool auth = false, BannerCloseReason reason = BannerCloseReason::ok) {
        ChildMessage message;
        message.type = type;
        message.text = std::move(text);
        message.value = std::move(value);
        message.auth = auth;
        message.reason = reason;
        return message;
    };
    // Quotes, a line break, a backslash and a non-ASCII letter have to survive JSON escaping. The
    // longest setting is filled with the control character 1, which JSON can only write as a
    // six-character escape, so its value takes six times its length in the frame.
    const ChildMessage messages[] = {
        made(ChildMessage::Type::shown),
        made(ChildMessage::Type::keepPopoverOpenOnce),
        made(ChildMessage::Type::startupBannerClosed),
        made(ChildMessage::Type::disconnect),
        made(ChildMessage::Type::storeSetting, "seen", QStringLiteral("it's \"ü\"\n\\")),
        made(ChildMessage::Type::storeSetting, QString(BannerSettings::maxNameLength, 'n'),
             QString(BannerSettings::maxValueLength, QChar(0x1))),
        made(ChildMessage::Type::openUpgrade, "spring"),
        made(ChildMessage::Type::openAccount),
        made(ChildMessage::Type::openLink, "https://example.org/?a=1&b=2", {}, true),
        made(ChildMessage::Type::closed, {}, {}, false, BannerCloseReason::convert),
    };
    for (const ChildMessage &message : messages) {
        const QByteArray frame = BannerChannel::frame(message);
        // A setting at its permitted bounds must fit a frame even when fully escaped, or the
        // reader would take a legal message for an oversized one and spoil the stream.
        EXPECT_LE(frame.size(), BannerChannel::maxChildFrameBytes);
        EXPECT_EQ(BannerChannel::parseChildMessage(bodyOf(frame)), message)
            << frame.left(120).toStdString();
    }
}

TEST(BannerChannelTest, MalformedOrUnknownMessagesAreRefused) {
    // The name and value are each one character over their bounds. The address exceeds its bound
    // by the 12 characters of its beginning.
    const QString longName(BannerSettings::maxNameLength + 1, 'n');
    const QString longValue(BannerSettings::maxValueLength + 1, 'v');
    const QString longUrl = "https://a.b/" + QString(BannerChannel::maxAddressLength, 'p');
    // The cases run from bodies that are not a JSON object, through a version that is absent, a
    // string, 2 or 1.5, to unknown types, absent or mistyped fields and values over their bounds.
    // Types and reasons are matched by exact case, so "Shown" and "OK" are refused.
    const QByteArray cases[] = {
        "",
        "{",
        "null",
        "[\"shown\"]",
        R"({"type":"shown"})",
        R"({"v":"1","type":"shown"})",
        R"({"v":2,"type":"shown"})",
        R"({"v":1.5,"type":"shown"})",
        R"({"v":1})",
        R"({"v":1,"type":7})",
        R"({"v":1,"type":"Shown"})",
        R"({"v":1,"type":"evaluate","script":"x"})",
        R"({"v":1,"type":"storeSetting","name":"a"})",
        R"({"v":1,"type":"storeSetting","name":"a","value":1})",
        R"({"v":1,"type":"openUpgrade"})",
        R"({"v":1,"type":"openLink","url":"https://a.b"})",
        R"({"v":1,"type":"openLink","url":"https://a.b","auth":"true"})",
        R"({"v":1,"type":"closed"})",
        R"({"v":1,"type":"closed","reason":"OK"})",
        R"({"v":1,"type":"closed","reason":"never"})",
        QJsonDocument(
            QJsonObject{{"v", 1}, {"type", "storeSetting"}, {"name", longName}, {"value", "x"}})
            .toJson(),
        QJsonDocument(
            QJsonObject{{"v", 1}, {"type", "storeSetting"}, {"name", "x"}, {"value", longValue}})
            .toJson(),
        QJsonDocument(
            QJsonObject{{"v", 1}, {"type", "openLink"}, {"url", longUrl}, {"auth", false}})
            .toJson(),
        R"({"v":1,"type":"shown","pad":")" + QByteArray(BannerChannel::maxChildFrameBytes, 'x') +
            R"("})",
    };
    for (const QByteArray &body : cases) {
        EXPECT_FALSE(BannerChannel::parseChildMessage(body)) << body.left(120).toStdString();
    }
}

TEST(BannerChannelTest, TheShowRequestSurvivesItsFrameAndABrokenOneIsRefused) {
    BannerChannel::ShowRequest request;
    request.zone = BannerZone::afterDisconnect;
    request.url = QUrl("https://content.example/html/popup.html?zoneid=392&params=YT1i");
    request.bannerHost = "content.example:8443";
    request.extraTrustedCaFile = "/etc/ca.pem";
    request.settings = {{"seen", "twice"}, {"quote", "it's"}};
    request.showTimeoutMilliseconds = 4000;
    EXPECT_EQ(BannerChannel::parseShowRequest(bodyOf(BannerChannel::frame(request))), request);

    // Takes the body of a good request and replaces one key, so each refusal can be put down to
    // that key.
    const auto broken = [&](const char *key, const QJsonValue &value) {
        QJsonObject object =
            QJsonDocument::fromJson(bodyOf(BannerChannel::frame(request))).object();
        object.insert(key, value);
        return QJsonDocument(object).toJson();
    };
    // A zone travels as a number, so its name is refused along with numbers outside the known
    // zones. Setting values have to be strings, and the timeout may not be negative.
    const QByteArray cases[] = {
        broken("type", "closed"),
        broken("zone", 4),
        broken("zone", -1),
        broken("zone", "startup"),
        broken("url", 1),
        broken("settings", QJsonObject{{"a", 1}}),
        broken("showTimeoutMilliseconds", -5),
        broken("v", 0),
    };
    for (const QByteArray &body : cases) {
        EXPECT_FALSE(BannerChannel::parseShowRequest(body)) << body.toStdString();
    }
}

}  // namespace
