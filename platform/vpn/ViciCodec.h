#pragma once

#include "platform/vpn/ViciMessage.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

// Packet types of charon's control socket.
enum class ViciPacketType : std::uint8_t {
    cmdRequest = 0,
    cmdResponse = 1,
    cmdUnknown = 2,
    eventRegister = 3,
    eventUnregister = 4,
    eventConfirm = 5,
    eventUnknown = 6,
    event = 7,
};

struct ViciPacket {
    ViciPacketType type = ViciPacketType::cmdRequest;
    QByteArray name;      // command or event name; only for the named types
    ViciMessage message;  // only for requests, responses and events

    bool operator==(const ViciPacket &other) const = default;
    // Whether the type carries a name, and whether it carries a message.
    static bool isNamed(ViciPacketType type);
    static bool hasMessage(ViciPacketType type);
};

struct ViciDecodeResult {
    std::optional<ViciPacket> packet;
    QString error;  // set when packet is absent
};

// One packet cut from a byte stream: the payload after the 4-byte length, or the reason the
// stream cannot go on.
struct ViciFrame {
    enum class State { incomplete, complete, invalid };
    State state = State::incomplete;
    QByteArray payload;
    QString error;
};

// The wire format: every packet is a 4-byte big-endian length and that many bytes of
// payload; the payload is a type byte, a name (1-byte length) for the named types, then the
// message as a sequence of elements:
//   SECTION_START 1 name | SECTION_END 2 | KEY_VALUE 3 name value(2-byte length)
//   LIST_START 4 name | LIST_ITEM 5 value(2-byte length) | LIST_END 6
// The decoder takes bytes from the peer and treats them as hostile: every length is checked
// against what is left, nesting is bounded, and anything out of place is an error.
class ViciCodec final {
public:
    ViciCodec() = delete;

    // The largest payload either side sends; charon's own limit.
    static constexpr int maxPacketSize = 512 * 1024;
    // Deeper nesting than any charon message uses; bounds the decoder's work.
    static constexpr int maxDepth = 32;

    // The packet with its length prefix, or nothing (and the reason) when a name, a value or
    // the whole packet is too long for the wire format.
    static std::optional<QByteArray> encode(const ViciPacket &packet, QString *error = nullptr);
    // Decodes one payload (without the length prefix).
    static ViciDecodeResult decode(const QByteArray &payload);
    // Removes the first complete packet from `buffer`. An announced length above
    // maxPacketSize, or of zero, makes the stream invalid.
    static ViciFrame takeFrame(QByteArray &buffer);
};
