/*
 * Encodes and decodes packets of a length-prefixed binary protocol. On the wire a packet is a
 * four-byte big-endian length, then a payload of type byte, optional name and optional message.
 * encode produces the whole frame, while decode expects the payload alone, so received bytes go
 * through takeFrame first to strip the length. Messages are trees of key/value pairs, lists and
 * sections; encode walks them recursively, and decode rebuilds them with an explicit stack. Both
 * apply the same size and nesting limits.
 */
#include "platform/vpn/ViciCodec.h"

#include <vector>

namespace {

// Tag bytes that introduce each element of a message. They are part of the wire format, so the
// numbers must not change.
enum Element : std::uint8_t {
    sectionStart = 1,
    sectionEnd = 2,
    keyValue = 3,
    listStart = 4,
    listItem = 5,
    listEnd = 6,
};

// Appends to one growing buffer. A method that returns false has set the error and may leave a
// half-written element behind, so the buffer must then be dropped, as encode does.
class Writer {
public:
    bool name(const QByteArray &name) {
        // The length is sent in a single byte, hence the 255 limit. The error quotes at most 40
        // bytes of the name.
        if (name.isEmpty() || name.size() > 255) {
            m_error = QStringLiteral("name \"%1\" must be 1 to 255 bytes long")
                          .arg(QString::fromUtf8(name.left(40)));
            return false;
        }
        m_out.append(char(name.size()));
        m_out.append(name);
        return true;
    }
    bool value(const QByteArray &value) {
        if (value.size() > 0xffff) {
            m_error = QStringLiteral("a value of %1 bytes is longer than 65535").arg(value.size());
            return false;
        }
        // Two length bytes, high one first: a value of 300 bytes is preceded by 0x01 0x2c.
        m_out.append(char((value.size() >> 8) & 0xff));
        m_out.append(char(value.size() & 0xff));
        m_out.append(value);
        return true;
    }
    void byte(std::uint8_t b) { m_out.append(char(b)); }
    // Writes the entries in order and calls itself for each section. The top message has depth 0,
    // so sections may nest exactly maxDepth deep, the same bound decode applies.
    bool message(const ViciMessage &message, int depth) {
        if (depth > ViciCodec::maxDepth) {
            m_error = QStringLiteral("sections nested deeper than %1").arg(ViciCodec::maxDepth);
            return false;
        }
        for (const ViciMessage::Entry &entry : message.entries()) {
            switch (entry.kind) {
                case ViciMessage::Kind::value:
                    byte(keyValue);
                    if (!name(entry.name) || !value(entry.value)) return false;
                    break;
                case ViciMessage::Kind::list:
                    byte(listStart);
                    if (!name(entry.name)) return false;
                    for (const QByteArray &item : entry.items) {
                        // Items carry a tag and a value but no name; the list's name is written
                        // once, before them.
                        byte(listItem);
                        if (!value(item)) return false;
                    }
                    byte(listEnd);
                    break;
                case ViciMessage::Kind::section:
                    byte(sectionStart);
                    // The parameter hides the method of the same name, so the recursive call needs
                    // this->.
                    if (!name(entry.name) || !this->message(*entry.section, depth + 1)) {
                        return false;
                    }
                    byte(sectionEnd);
                    break;
            }
        }
        return true;
    }
    QByteArray &bytes() { return m_out; }
    const QString &error() const { return m_error; }

private:
    QByteArray m_out;
    QString m_error;
};

// A cursor over the payload. Reads return nullopt when too few bytes remain, so callers must test
// the result before using it.
class Reader {
public:
    explicit Reader(const QByteArray &data) : m_data(data) {}

    bool atEnd() const { return m_pos >= m_data.size(); }
    qsizetype position() const { return m_pos; }

    std::optional<std::uint8_t> byte() {
        if (m_pos >= m_data.size()) return std::nullopt;
        return std::uint8_t(m_data[m_pos++]);
    }
    std::optional<QByteArray> name() {
        const auto length = byte();
        if (!length) return std::nullopt;
        return take(*length);
    }
    // Reads the two-byte length, so 0x01 0x2c asks for 300 bytes. With one byte left, low is empty
    // and the read fails.
    std::optional<QByteArray> value() {
        const auto high = byte();
        const auto low = byte();
        if (!high || !low) return std::nullopt;
        return take((qsizetype(*high) << 8) | *low);
    }

private:
    std::optional<QByteArray> take(qsizetype length) {
        // Compares with the bytes remaining, so a length that exceeds the payload is refused
        // before anything is copied. The position then stays just after the length.
        if (length > m_data.size() - m_pos) return std::nullopt;
        QByteArray out = m_data.mid(m_pos, length);
        m_pos += length;
        return out;
    }

    // A reference, not a copy: the payload must outlive the reader.
    const QByteArray &m_data;
    qsizetype m_pos = 0;
};

ViciDecodeResult failure(const QString &reason, qsizetype offset) {
    return {std::nullopt,
            QStringLiteral("malformed message at byte %1: %2").arg(offset).arg(reason)};
}

}  // namespace

// Shared by encode and decode, so both agree on whether a name follows the type byte. Together
// with hasMessage it fixes the layout: eventRegister has just a name, cmdResponse just a message,
// event has both, and types in neither list are a lone type byte.
bool ViciPacket::isNamed(ViciPacketType type) {
    return type == ViciPacketType::cmdRequest || type == ViciPacketType::eventRegister ||
           type == ViciPacketType::eventUnregister || type == ViciPacketType::event;
}

bool ViciPacket::hasMessage(ViciPacketType type) {
    return type == ViciPacketType::cmdRequest || type == ViciPacketType::cmdResponse ||
           type == ViciPacketType::event;
}

std::optional<QByteArray> ViciCodec::encode(const ViciPacket &packet, QString *error) {
    Writer writer;
    // Reserves room for the length, which is unknown until the payload is written, and is filled
    // in at the end.
    writer.bytes().append(4, '\0');
    writer.byte(std::uint8_t(packet.type));
    bool ok = true;
    if (ViciPacket::isNamed(packet.type)) ok = writer.name(packet.name);
    if (ok && ViciPacket::hasMessage(packet.type)) ok = writer.message(packet.message, 0);
    QByteArray &bytes = writer.bytes();
    // The length counts the type byte onwards, not its own four bytes.
    const qsizetype payload = bytes.size() - 4;
    if (ok && payload > maxPacketSize) {
        if (error) *error = QStringLiteral("packet of %1 bytes is too long").arg(payload);
        return std::nullopt;
    }
    if (!ok) {
        // The caller may pass null when it needs no reason for the failure.
        if (error) *error = writer.error();
        return std::nullopt;
    }
    // Big-endian, high byte first: a payload of 300 bytes gives 00 00 01 2c.
    bytes[0] = char((payload >> 24) & 0xff);
    bytes[1] = char((payload >> 16) & 0xff);
    bytes[2] = char((payload >> 8) & 0xff);
    bytes[3] = char(payload & 0xff);
    return bytes;
}

ViciDecodeResult ViciCodec::decode(const QByteArray &payload) {
    if (payload.size() > maxPacketSize) {
        return failure(QStringLiteral("packet of %1 bytes is too long").arg(payload.size()), 0);
    }
    Reader reader(payload);
    const auto type = reader.byte();
    if (!type) return failure(QStringLiteral("empty packet"), 0);
    // Values up to event are cast to the enum, so this check relies on event being the highest
    // type.
    if (*type > std::uint8_t(ViciPacketType::event)) {
        return failure(QStringLiteral("unknown packet type %1").arg(*type), 0);
    }
    ViciPacket packet;
    packet.type = ViciPacketType(*type);
    if (ViciPacket::isNamed(packet.type)) {
        const auto name = reader.name();
        if (!name) return failure(QStringLiteral("truncated packet name"), reader.position());
        packet.name = *name;
    }
    if (!ViciPacket::hasMessage(packet.type)) {
        // Leftover bytes make the packet malformed instead of being ignored.
        if (!reader.atEnd()) {
            return failure(QStringLiteral("unexpected bytes after a packet without message"),
                           reader.position());
        }
        return {packet, {}};
    }

    // Sections are filled in place; the stack holds the open ones, the message at its bottom.
    std::vector<ViciMessage *> open{&packet.message};
    // Set while a list is open. One slot is enough, because a list may contain nothing but items.
    std::optional<ViciMessage::Entry> list;
    while (!reader.atEnd()) {
        // Taken before the tag is read, so errors inside the loop point at the element's first
        // byte.
        const qsizetype at = reader.position();
        // Has a value, since the loop condition just found a byte left.
        const std::uint8_t element = *reader.byte();
        if (list && element != listItem && element != listEnd) {
            return failure(QStringLiteral("element %1 inside a list").arg(element), at);
        }
        switch (element) {
            case sectionStart: {
                const auto name = reader.name();
                if (!name) return failure(QStringLiteral("truncated section name"), at);
                // The stack also counts the top message, so a size of maxDepth + 1 means maxDepth
                // sections are already open.
                if (int(open.size()) > maxDepth) {
                    return failure(QStringLiteral("sections nested deeper than %1").arg(maxDepth),
                                   at);
                }
                // Entries are added to the innermost open message, so a parent does not grow while
                // a pointer to its child is on the stack.
                open.push_back(&open.back()->appendSection(*name));
                break;
            }
            case sectionEnd:
                // The bottom entry is the packet's own message and must never be popped.
                if (open.size() < 2)
                    return failure(QStringLiteral("section end without start"), at);
                open.pop_back();
                break;
            case keyValue: {
                const auto name = reader.name();
                if (!name) return failure(QStringLiteral("truncated key"), at);
                const auto value = reader.value();
                if (!value) return failure(QStringLiteral("truncated value"), at);
                open.back()->add(*name, *value);
                break;
            }
            case listStart: {
                const auto name = reader.name();
                if (!name) return failure(QStringLiteral("truncated list name"), at);
                list.emplace();
                list->kind = ViciMessage::Kind::list;
                list->name = *name;
                break;
            }
            case listItem: {
                if (!list) return failure(QStringLiteral("list item outside a list"), at);
                const auto value = reader.value();
                if (!value) return failure(QStringLiteral("truncated list item"), at);
                list->items.append(*value);
                break;
            }
            case listEnd:
                if (!list) return failure(QStringLiteral("list end without start"), at);
                // The list joins the message once it is complete, inside the section that was open
                // when it began.
                open.back()->addList(list->name, list->items);
                list.reset();
                break;
            default:
                return failure(QStringLiteral("unknown element %1").arg(element), at);
        }
    }
    // Running out of bytes ends the loop normally, so a list or section left open by a truncated
    // message is caught here.
    if (list) return failure(QStringLiteral("list not closed"), reader.position());
    if (open.size() > 1) return failure(QStringLiteral("section not closed"), reader.position());
    return {std::move(packet), {}};
}

// Cuts one frame off the front of a receive buffer. With too few bytes it returns a default frame
// and leaves the buffer untouched, so the caller can append more and call again.
ViciFrame ViciCodec::takeFrame(QByteArray &buffer) {
    if (buffer.size() < 4) return {};
    // Read as unsigned, because plain char may be signed and a byte of 0x80 or more would then
    // spoil the shifted sum.
    const auto *bytes = reinterpret_cast<const unsigned char *>(buffer.constData());
    const quint32 length = (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) |
                           (quint32(bytes[2]) << 8) | quint32(bytes[3]);
    // A payload has at least its type byte, so 0 is invalid. Checking the range before waiting for
    // data avoids buffering towards an oversized length. The buffer is not consumed, so another
    // call on it fails the same way.
    if (length == 0 || length > quint32(maxPacketSize)) {
        ViciFrame frame;
        frame.state = ViciFrame::State::invalid;
        frame.error = QStringLiteral("announced packet length %1 is out of range").arg(length);
        return frame;
    }
    if (buffer.size() - 4 < qsizetype(length)) return {};
    ViciFrame frame;
    frame.state = ViciFrame::State::complete;
    frame.payload = buffer.mid(4, length);
    // Removes header and payload together: with length 5, 9 bytes go and the next frame's start
    // moves to the front, ready for another call.
    buffer.remove(0, 4 + length);
    return frame;
}
