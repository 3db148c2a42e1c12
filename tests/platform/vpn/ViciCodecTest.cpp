/*
 * Tests the translation between ViciMessage trees and the bytes of the vici protocol. A packet
 * travels from encode to a length-prefixed frame, takeFrame cuts that frame off the front of a
 * stream, and decode turns its payload back into a packet. The tests follow this path in both
 * directions, pin the exact byte layout, and then probe the limits: names, values and packets that
 * are too long, broken nesting, and streams that end early or announce impossible lengths.
 */
#include "platform/vpn/ViciCodec.h"

#include <gtest/gtest.h>

namespace {

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(char(v));
    return out;
}

// Builds a message with each kind of element: plain values, a filled and an empty list, an empty
// value, and sections both added whole and opened in place. The two-byte UTF-8 character shows
// whether lengths count bytes.
ViciMessage sampleMessage() {
    ViciMessage child;
    child.add("auth", "eap-mschapv2").add("eap_id", "tok\xc3\xa9n");
    ViciMessage message;
    message.add("version", "2")
        .addList("remote_addrs", {"10.77.0.1", "vpn.example"})
        .addList("empty", {})
        .addSection("local-1", child)
        .add("blank", QByteArray());
    // appendSection returns the new section, so the calls chain inwards: start_action ends up in
    // children, then net.
    message.appendSection("children").appendSection("net").add("start_action", "none");
    return message;
}

}  // namespace

TEST(ViciCodec, RoundTripsEveryPacketType) {
    const ViciPacket packets[] = {
        {ViciPacketType::cmdRequest, "load-conn", sampleMessage()},
        {ViciPacketType::cmdResponse, {}, ViciMessage().add("success", true)},
        {ViciPacketType::cmdUnknown, {}, {}},
        {ViciPacketType::eventRegister, "ike-updown", {}},
        {ViciPacketType::eventUnregister, "ike-updown", {}},
        {ViciPacketType::eventConfirm, {}, {}},
        {ViciPacketType::eventUnknown, {}, {}},
        {ViciPacketType::event, "child-updown", sampleMessage()},
    };
    for (const ViciPacket &packet : packets) {
        const auto encoded = ViciCodec::encode(packet);
        ASSERT_TRUE(encoded) << int(packet.type);
        // Two copies back to back show that takeFrame removes exactly one frame per call. One byte
        // too many or too few would spoil the second copy.
        QByteArray stream = *encoded + *encoded;
        for (int copy = 0; copy < 2; ++copy) {
            const ViciFrame frame = ViciCodec::takeFrame(stream);
            ASSERT_EQ(frame.state, ViciFrame::State::complete);
            const ViciDecodeResult decoded = ViciCodec::decode(frame.payload);
            ASSERT_TRUE(decoded.packet) << decoded.error.toStdString();
            EXPECT_EQ(*decoded.packet, packet) << int(packet.type);
        }
        EXPECT_TRUE(stream.isEmpty());
    }
}

TEST(ViciCodec, EncodesTheDocumentedLayout) {
    ViciMessage message;
    message.add("k", "v").addList("l", {"a"}).appendSection("s").add("x", "");
    const auto encoded = ViciCodec::encode({ViciPacketType::cmdRequest, "cmd", message});
    ASSERT_TRUE(encoded);
    // Names carry a one-byte length and values a two-byte length, high byte first. The elements
    // take 5 + 6 + 8 + 9 = 28 bytes.
    const QByteArray payload = bytes({0, 3, 'c', 'm', 'd',                    // request "cmd"
                                      3, 1, 'k', 0,   1,   'v',               // k = v
                                      4, 1, 'l', 5,   0,   1,   'a', 6,       // l = [a]
                                      1, 1, 's', 3,   1,   'x', 0,   0, 2});  // s { x = "" }
    // The four-byte length in front counts the payload but not itself, so the header is 0, 0, 0,
    // 28.
    EXPECT_EQ(*encoded, bytes({0, 0, 0, int(payload.size())}) + payload);
}

TEST(ViciCodec, ReadsValuesOfAMessage) {
    const ViciMessage message = sampleMessage();
    EXPECT_EQ(message.text("version"), "2");
    EXPECT_EQ(message.integer("version"), 2);
    // A key that holds a list has no integer value, and further down a plain value is not found as
    // a section. Asking for the wrong kind gives an empty result, not an error.
    EXPECT_EQ(message.integer("remote_addrs"), std::nullopt);
    EXPECT_EQ(message.list("remote_addrs").size(), 2);
    ASSERT_NE(message.section("local-1"), nullptr);
    EXPECT_EQ(message.section("local-1")->text("eap_id"), QString::fromUtf8("tok\xc3\xa9n"));
    EXPECT_EQ(message.section("version"), nullptr);
    EXPECT_FALSE(message.flag("missing"));
    EXPECT_TRUE(ViciMessage().add("up", "yes").flag("up"));
    EXPECT_FALSE(ViciMessage().add("up", "no").flag("up"));
    // The key to mask sits inside the section local-1, so masking must reach nested sections as
    // well as the top level.
    EXPECT_FALSE(message.debugText({"eap_id"}).contains(QString::fromUtf8("tok")));
    EXPECT_TRUE(message.debugText({"eap_id"}).contains("OBFUSCATED"));
}

TEST(ViciCodec, RejectsWhatTheWireCannotCarry) {
    QString error;
    // A name's length must fit in one byte, so 255 is the longest that can be written.
    EXPECT_FALSE(ViciCodec::encode({ViciPacketType::cmdRequest, QByteArray(256, 'n'), {}}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(ViciCodec::encode({ViciPacketType::cmdRequest, "", {}}));
    EXPECT_FALSE(ViciCodec::encode(
        {ViciPacketType::cmdRequest, "c", ViciMessage().add("k", QByteArray(65536, 'v'))}));
    // 65535 is the largest number that two length bytes hold, so this value just fits, while the
    // one above is a byte too long.
    EXPECT_TRUE(ViciCodec::encode(
        {ViciPacketType::cmdRequest, "c", ViciMessage().add("k", QByteArray(65535, 'v'))}));
    ViciMessage big;
    // Each value is allowed by itself, but together they come to 9 * 65535 = 589815 bytes, so it
    // is the size of the whole packet that is refused.
    for (int i = 0; i < 9; ++i) big.add("k", QByteArray(65535, 'v'));
    EXPECT_FALSE(ViciCodec::encode({ViciPacketType::cmdRequest, "c", big}));
}

TEST(ViciCodec, RejectsMalformedPayloads) {
    struct Case {
        const char *what;
        QByteArray payload;
    };
    // A response whose sections are all closed again, so the nesting depth is its only fault.
    QByteArray deep = bytes({1});
    for (int i = 0; i < ViciCodec::maxDepth + 1; ++i) deep += bytes({1, 1, 's'});
    for (int i = 0; i < ViciCodec::maxDepth + 1; ++i) deep += bytes({2});
    const Case cases[] = {
        {"empty", {}},
        {"unknown type", bytes({8})},
        {"name longer than the packet", bytes({0, 5, 'a', 'b'})},
        {"no name", bytes({7})},
        {"bytes after a confirmation", bytes({5, 0})},
        {"unknown element", bytes({1, 9})},
        {"key without value", bytes({1, 3, 1, 'k'})},
        {"value longer than the packet", bytes({1, 3, 1, 'k', 0, 9, 'v'})},
        {"truncated value length", bytes({1, 3, 1, 'k', 0})},
        {"section never closed", bytes({1, 1, 1, 's'})},
        {"section end at top level", bytes({1, 2})},
        {"list never closed", bytes({1, 4, 1, 'l', 5, 0, 1, 'a'})},
        {"list item outside a list", bytes({1, 5, 0, 1, 'a'})},
        {"list end outside a list", bytes({1, 6})},
        {"key inside a list", bytes({1, 4, 1, 'l', 3, 1, 'k', 0, 0, 6})},
        {"section inside a list", bytes({1, 4, 1, 'l', 1, 1, 's', 2, 6})},
        {"truncated list item", bytes({1, 4, 1, 'l', 5, 0, 3, 'a', 6})},
        {"nesting too deep", deep},
        {"oversized", QByteArray(ViciCodec::maxPacketSize + 1, '\1')},
    };
    for (const Case &c : cases) {
        const ViciDecodeResult result = ViciCodec::decode(c.payload);
        EXPECT_FALSE(result.packet) << c.what;
        EXPECT_FALSE(result.error.isEmpty()) << c.what;
    }
}

TEST(ViciCodec, CutsFramesFromAStream) {
    // The header announces two bytes and only one has arrived. The stream must stay untouched so
    // that the rest can be appended to it.
    QByteArray partial = bytes({0, 0, 0, 2, 5});
    EXPECT_EQ(ViciCodec::takeFrame(partial).state, ViciFrame::State::incomplete);
    EXPECT_EQ(partial.size(), 5);
    // Now eight bytes are there: four of header, two of payload, and two that belong to the next
    // frame and must remain.
    partial += bytes({9, 0, 0});
    const ViciFrame frame = ViciCodec::takeFrame(partial);
    EXPECT_EQ(frame.state, ViciFrame::State::complete);
    EXPECT_EQ(frame.payload, bytes({5, 9}));
    EXPECT_EQ(partial, bytes({0, 0}));

    // The lengths are 0, 524289 and 4294967295. They are refused on the header alone; waiting for
    // such a body could stall the stream for good.
    for (const QByteArray &header :
         {bytes({0, 0, 0, 0}), bytes({0, 0x08, 0, 1}), bytes({0xff, 0xff, 0xff, 0xff})}) {
        QByteArray stream = header;
        EXPECT_EQ(ViciCodec::takeFrame(stream).state, ViciFrame::State::invalid);
    }
}
