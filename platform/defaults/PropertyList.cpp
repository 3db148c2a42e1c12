/*
 * Turns QVariant trees into binary property lists and back, and stores a point or a size as a
 * small keyed archive on top of that. Encoding first runs a value through Canonicalizer, which
 * checks it and reduces it to a few types; BinaryWriter relies on that and checks nothing itself.
 * Decoding tests the size and the header, then BinaryReader checks the trailer before it follows
 * references from the root. Both directions apply the depth, value and byte limits of PropertyList
 * and report a problem as text, never as an exception. The reader, writer and canonicalizer gather
 * state as they run, so one instance serves one value.
 */
#include "platform/defaults/PropertyList.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr char kMagic[] = "bplist00";
// Leaves out the terminating NUL of kMagic, so the first object starts at offset 8.
constexpr int kMagicSize = 8;
// Six zero bytes, the offset width, the reference width, then the object count, the root's index
// and the table's offset as eight-byte numbers: 6 + 1 + 1 + 24 = 32.
constexpr int kTrailerSize = 32;
// Seconds since the reference date are kept as 32-bit integers by libplist, which other
// tools read the settings with.
constexpr double kMinDateSeconds = std::numeric_limits<qint32>::min();
constexpr double kMaxDateSeconds = std::numeric_limits<qint32>::max();
// libplist handles UIDs of at most four bytes.
constexpr quint64 kMaxUid = std::numeric_limits<quint32>::max();

// Dates are stored as seconds from this instant, in both directions, so the reader and the writer
// must share it.
const QDateTime &referenceDate() {
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

// The finite test keeps NaN and the infinities out. Rounding down matters for fractions:
// -2147483648.5 becomes -2147483649 and is refused, while 2147483647.9 becomes 2147483647 and
// passes.
bool dateSecondsFit(double seconds) {
    return std::isfinite(seconds) && std::floor(seconds) >= kMinDateSeconds &&
           std::floor(seconds) <= kMaxDateSeconds;
}

// Lone surrogates cannot be written as UTF-8, so both directions turn them into U+FFFD and
// a text reads back as it was stored.
QString repairedText(QString text) {
    // The usual case returns the shared text without copying it; the loop below detaches it when
    // it writes.
    if (text.isValidUtf16()) return text;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A high surrogate followed by a low one is a whole character, so both are stepped over;
        // otherwise the low one would look alone in the next round. D83D DE00 stays, while D83D
        // 0041 becomes FFFD 0041. The length never changes.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (text[i].isSurrogate()) {
            text[i] = QChar::ReplacementCharacter;
        }
    }
    return text;
}

// The root has an empty path, so a message about it needs some other name.
QString placeName(const QString &path) {
    return path.isEmpty() ? QStringLiteral("the value") : path;
}

// Checks a value against what a property list can hold and brings it to the types that
// decoding answers.
class Canonicalizer {
public:
    // Holds the first problem and stays empty while all is well. It also stops the walk: run()
    // returns at once when it is set, and the containers look at it after each child.
    QString error;

    // The root is at depth 1. array() and dictionary() call back in here with one level more and a
    // longer path, such as "windows[2].title", so that an error names the value at fault.
    QVariant run(const QVariant &value, int depth, const QString &path) {
        if (!error.isEmpty()) return {};
        if (depth > PropertyList::maxDepth) {
            return fail(path,
                        QStringLiteral("nested deeper than %1 levels").arg(PropertyList::maxDepth));
        }
        // The count runs over the whole tree, not one container, so many small lists reach the
        // limit just as one long list does.
        if (++m_nodes > PropertyList::maxNodeCount) {
            return fail(path,
                        QStringLiteral("more than %1 values").arg(PropertyList::maxNodeCount));
        }
        // Several Qt types fall together here, so that BinaryWriter::add() needs one case per
        // kind: an unsigned int 7 leaves as a LongLong, a float as a Double.
        switch (value.typeId()) {
            case QMetaType::Bool:
                return value.toBool();
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Char:
            case QMetaType::SChar:
            case QMetaType::UChar:
                return value.toLongLong();
            case QMetaType::ULong:
            case QMetaType::ULongLong:
                return unsignedInteger(value.toULongLong(), path);
            case QMetaType::Double:
            case QMetaType::Float:
                return value.toDouble();
            case QMetaType::QString:
                return text(value.toString(), path);
            case QMetaType::QByteArray:
                return data(value.toByteArray(), path);
            case QMetaType::QDateTime:
                return date(value.toDateTime(), path);
            // A string list becomes a list of variants, so its items pass through text() like any
            // others.
            case QMetaType::QStringList:
            case QMetaType::QVariantList:
                return array(value.toList(), depth, path);
            // Conversion to a map sorts the keys, so the order in which a hash happens to hold
            // them does not reach the written bytes.
            case QMetaType::QVariantHash:
            case QMetaType::QVariantMap:
                return dictionary(value.toMap(), depth, path);
            default:
                break;
        }
        // The id of a registered type is assigned at run time, so it cannot be a case label above.
        if (value.typeId() == qMetaTypeId<PropertyListUid>()) {
            if (value.value<PropertyListUid>().value > kMaxUid) {
                return fail(path, QStringLiteral("a UID beyond 32 bits"));
            }
            return value;
        }
        if (!value.isValid()) return fail(path, QStringLiteral("an absent value cannot be stored"));
        return fail(path, QStringLiteral("a value of type %1 cannot be stored")
                              .arg(QString::fromLatin1(value.typeName())));
    }

private:
    qint64 m_nodes = 0;
    qint64 m_bytes = 0;

    // Keeps an earlier problem and answers an invalid value, so a caller can return the result
    // directly.
    QVariant fail(const QString &path, const QString &problem) {
        if (error.isEmpty()) error = QStringLiteral("%1: %2").arg(placeName(path), problem);
        return {};
    }

    // Adds to the total for the whole tree. On false the error is already set, and the caller just
    // returns.
    bool addBytes(qint64 count, const QString &path) {
        m_bytes += count;
        if (m_bytes <= PropertyList::maxDataSize) return true;
        fail(path, QStringLiteral("more than %1 bytes in all").arg(PropertyList::maxDataSize));
        return false;
    }

    // Integers are kept as signed 64-bit numbers. 9223372036854775807 passes; one more would wrap
    // to a negative number in the conversion below and is refused instead.
    QVariant unsignedInteger(quint64 number, const QString &path) {
        if (number > quint64(std::numeric_limits<qint64>::max())) {
            return fail(
                path,
                QStringLiteral("the integer %1 is beyond the signed 64-bit range").arg(number));
        }
        return qlonglong(number);
    }

    QVariant text(const QString &string, const QString &path) {
        // BinaryReader refuses a text with U+0000, so letting one through would write data that
        // cannot be read back.
        if (string.contains(QChar(0))) return fail(path, QStringLiteral("a text holds U+0000"));
        // Counts two bytes for each UTF-16 unit, even for ASCII text, which the writer stores in
        // one byte per character.
        if (!addBytes(string.size() * 2, path)) return {};
        return repairedText(string);
    }

    QVariant data(const QByteArray &bytes, const QString &path) {
        if (!addBytes(bytes.size(), path)) return {};
        return bytes;
    }

    QVariant date(const QDateTime &dateTime, const QString &path) {
        if (!dateTime.isValid()) return fail(path, QStringLiteral("an invalid date"));
        // Measures between instants, so the time zone of the given date does not matter.
        const qint64 msecs = referenceDate().msecsTo(dateTime);
        if (!dateSecondsFit(double(msecs) / 1000.0)) {
            return fail(path, QStringLiteral("the date %1 is outside the years 1933 to 2068")
                                  .arg(dateTime.toString(Qt::ISODate)));
        }
        // Rebuilt from the reference date, the result is in UTC and keeps the instant to the
        // millisecond, just as readDate() answers it. The original time zone is dropped.
        return referenceDate().addMSecs(msecs);
    }

    QVariant array(const QVariantList &items, int depth, const QString &path) {
        QVariantList result;
        result.reserve(items.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            result.append(run(items[i], depth + 1, QStringLiteral("%1[%2]").arg(path).arg(i)));
            // One bad item discards the whole list; no partial result leaves this class.
            if (!error.isEmpty()) return {};
        }
        return result;
    }

    QVariant dictionary(const QVariantMap &entries, int depth, const QString &path) {
        QVariantMap result;
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            // A key at the root stands alone, as "a"; deeper ones are joined with a dot, as "a.b".
            const QString place = path.isEmpty() ? it.key() : path + '.' + it.key();
            if (it.key().contains(QChar(0)))
                return fail(place, QStringLiteral("a key holds U+0000"));
            if (!addBytes(it.key().size() * 2, place)) return {};
            // If the repair makes two keys equal, the later one in map order replaces the earlier.
            result.insert(repairedText(it.key()), run(it.value(), depth + 1, place));
            if (!error.isEmpty()) return {};
        }
        return result;
    }
};

// Writes the binary format from a canonical value in time and memory linear in its size.
// libplist's writer takes time that grows much faster than the value (a minute for a
// million texts), which the settings' writer thread would spend on every change. Equal texts
// are written once and shared, as the format allows.
class BinaryWriter {
public:
    // Collects the objects first and lays them out afterwards, because the width of a reference
    // depends on how many objects there are. The output is header, objects, offset table, trailer.
    // For a lone true that is 8 + 1 + 1 + 32 = 42 bytes.
    QByteArray run(const QVariant &root) {
        add(root);
        const quint64 count = quint64(m_objects.size());
        // The highest index decides the width, not the count: 256 objects still fit one-byte
        // references, 257 need two. add() pushes at least one object, so the subtraction cannot
        // wrap.
        m_refSize = byteWidth(count - 1);
        QByteArray out(kMagic, kMagicSize);
        std::vector<quint64> offsets;
        offsets.reserve(m_objects.size());
        for (const Object &object : m_objects) {
            // Taken before the object is appended, and counted from the start of the output, so
            // the first offset is 8.
            offsets.push_back(quint64(out.size()));
            out.append(m_payload.constData() + object.begin, object.end - object.begin);
            for (const quint64 child : object.children) appendBigEndian(out, child, m_refSize);
        }
        const quint64 tableOffset = quint64(out.size());
        // The table follows the last object, so its own offset is larger than any object's, and a
        // width that holds it holds them all.
        const int offsetSize = byteWidth(tableOffset);
        for (const quint64 offset : offsets) appendBigEndian(out, offset, offsetSize);
        out += QByteArray(6, '\0');
        out += char(offsetSize);
        out += char(m_refSize);
        appendBigEndian(out, count, 8);
        // The root's index is 0, because add() pushes a container before its children.
        appendBigEndian(out, 0, 8);
        appendBigEndian(out, tableOffset, 8);
        return out;
    }

private:
    // Where its marker and payload sit in m_payload; a container's references follow once
    // their width is known. One buffer for all, as a million small allocations cost more
    // than the writing.
    struct Object {
        qsizetype begin = 0;
        qsizetype end = 0;
        // Indexes into m_objects. A dictionary lists its keys first and then the values in the
        // same order.
        std::vector<quint64> children;
    };
    std::vector<Object> m_objects;
    QByteArray m_payload;
    // Maps a text to its object's index. Keys and values share it, so a key that also occurs as a
    // value is written once.
    QHash<QString, quint64> m_texts;
    int m_refSize = 1;

    // Rounds up to the widths that widthCode() can express: 300 takes two bytes, 70000 takes four
    // although three would hold it.
    static int byteWidth(quint64 value) {
        if (value <= 0xff) return 1;
        if (value <= 0xffff) return 2;
        if (value <= 0xffffffffULL) return 4;
        return 8;
    }

    // The exponent of the width as a power of two, as integer markers carry it: 1, 2, 4 and 8
    // bytes give 0, 1, 2 and 3.
    static int widthCode(int width) { return width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3; }

    // Starts with the highest byte; the conversion to char keeps the low eight bits of each shift.
    // 0x1234 at width 2 gives 12 34.
    static void appendBigEndian(QByteArray &out, quint64 value, int width) {
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) out += char(value >> shift);
    }

    // Counts up to 14 sit in the low half of the marker; 15 there says that an integer with the
    // real count follows. An array of 3 starts with A3, one of 20 with AF 10 14, one of 300 with
    // AF 11 01 2C.
    static QByteArray marker(int type, quint64 count) {
        QByteArray bytes;
        if (count < 15) {
            bytes += char((type << 4) | int(count));
            return bytes;
        }
        bytes += char((type << 4) | 0xf);
        const int width = byteWidth(count);
        bytes += char(0x10 | widthCode(width));
        appendBigEndian(bytes, count, width);
        return bytes;
    }

    // 200 becomes 10 C8. A negative number takes all eight bytes, as a shorter form would read
    // back positive: -1 becomes 13 and eight bytes FF.
    static QByteArray integer(qint64 value) {
        // Widths under eight bytes are unsigned in the format.
        const int width = value < 0 ? 8 : byteWidth(quint64(value));
        QByteArray bytes(1, char(0x10 | widthCode(width)));
        appendBigEndian(bytes, quint64(value), width);
        return bytes;
    }

    // Shared by numbers (0x23) and dates (0x33), which differ in the marker alone. Copying the
    // bits gives their value as an integer, so the byte order of the machine does not matter: 1.0
    // is written as 3F F0 and six zero bytes.
    static QByteArray real(char markerByte, double value) {
        quint64 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        QByteArray bytes(1, markerByte);
        appendBigEndian(bytes, bits, 8);
        return bytes;
    }

    // One character outside ASCII switches the whole text to two bytes per unit. The count in the
    // marker is in UTF-16 units in both forms, not in bytes: "é" becomes 61 00 E9.
    static QByteArray text(const QString &value) {
        const bool ascii =
            std::all_of(value.begin(), value.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii) return marker(0x5, quint64(value.size())) + value.toLatin1();
        QByteArray bytes = marker(0x6, quint64(value.size()));
        bytes.reserve(bytes.size() + value.size() * 2);
        for (const QChar c : value) appendBigEndian(bytes, c.unicode(), 2);
        return bytes;
    }

    // Returns an index rather than a reference, because m_objects may move its elements as it
    // grows, while an index stays valid.
    quint64 push(const QByteArray &bytes) {
        const qsizetype begin = m_payload.size();
        m_payload += bytes;
        m_objects.push_back({begin, m_payload.size(), {}});
        return quint64(m_objects.size() - 1);
    }

    quint64 addText(const QString &value) {
        const auto found = m_texts.constFind(value);
        if (found != m_texts.constEnd()) return *found;
        const quint64 id = push(text(value));
        m_texts.insert(value, id);
        return id;
    }

    // Expects a value from canonical(): other types would fall through to the UID code at the end.
    // The depth checked there also bounds this recursion.
    quint64 add(const QVariant &value) {
        switch (value.typeId()) {
            case QMetaType::Bool:
                return push(QByteArray(1, value.toBool() ? '\x09' : '\x08'));
            case QMetaType::LongLong:
                return push(integer(value.toLongLong()));
            case QMetaType::Double:
                return push(real('\x23', value.toDouble()));
            case QMetaType::QString:
                return addText(value.toString());
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                return push(marker(0x4, quint64(bytes.size())) + bytes);
            }
            case QMetaType::QDateTime:
                return push(
                    real('\x33', double(referenceDate().msecsTo(value.toDateTime())) / 1000));
            case QMetaType::QVariantList: {
                const QVariantList items = value.toList();
                // The marker goes out before the children, which gives the container the lower
                // index. The children are collected in a local vector and stored by index
                // afterwards, since add() may move the elements of m_objects meanwhile.
                const quint64 id = push(marker(0xa, quint64(items.size())));
                std::vector<quint64> children;
                children.reserve(items.size());
                for (const QVariant &item : items) children.push_back(add(item));
                m_objects[id].children = std::move(children);
                return id;
            }
            case QMetaType::QVariantMap: {
                const QVariantMap entries = value.toMap();
                const quint64 id = push(marker(0xd, quint64(entries.size())));
                // Keys fill the first half and values the second. If {"a": 1, "b": 2} is object 0,
                // the objects are numbered "a" 1, 1 as 2, "b" 3 and 2 as 4, and the list is 1, 3,
                // 2, 4.
                std::vector<quint64> children(entries.size() * 2);
                std::size_t i = 0;
                for (auto it = entries.begin(); it != entries.end(); ++it, ++i) {
                    children[i] = addText(it.key());
                    children[entries.size() + i] = add(it.value());
                }
                m_objects[id].children = std::move(children);
                return id;
            }
            default:
                break;
        }
        // Only a UID is left at this point. Its marker holds the width less one: UID 2 becomes 80
        // 02, UID 300 becomes 81 01 2C.
        const quint64 uid = value.value<PropertyListUid>().value;
        const int width = byteWidth(uid);
        QByteArray bytes(1, char(0x80 | (width - 1)));
        appendBigEndian(bytes, uid, width);
        return push(bytes);
    }
};

// Reads the binary format itself. libplist's reader follows references recursively
// without a depth limit, aborts on a dictionary key that holds U+0000 and loses the sign of
// a date's fraction of a second before 2001, so it is only used for writing. Every length
// and reference is checked against the data before it is followed.
class BinaryReader {
public:
    // Keeps a pointer into the data, not a copy, so the data must outlive the reader.
    explicit BinaryReader(const QByteArray &data)
        : m_data(reinterpret_cast<const uchar *>(data.constData())), m_size(quint64(data.size())) {}

    // Answers an empty text on success and the problem otherwise, in which case `value` is left as
    // it was. The trailer comes first, because it caps the object count that sizes the vectors
    // below.
    QString run(QVariant &value) {
        if (QString problem = readTrailer(); !problem.isEmpty()) return problem;
        m_state.assign(m_objectCount, unseen);
        m_values.resize(m_objectCount);
        m_nodes.assign(m_objectCount, 0);
        m_bytes.assign(m_objectCount, 0);
        if (!read(m_top, 1)) return m_problem;
        value = m_values[m_top];
        return {};
    }

private:
    // An open object is one whose children are being read right now; a done one has its value
    // ready for further references.
    enum : quint8 { unseen, open, done };

    const uchar *m_data;
    quint64 m_size;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_objectCount = 0;
    quint64 m_top = 0;
    quint64 m_tableOffset = 0;
    QString m_problem;
    // Per object: whether it is being read or done, its value, and the size of the tree it
    // stands for when every reference is expanded.
    std::vector<quint8> m_state;
    // Sized once before reading starts and never grown, so the reference that readObject() holds
    // into it stays valid through the recursion.
    std::vector<QVariant> m_values;
    std::vector<quint64> m_nodes;
    std::vector<quint64> m_bytes;

    bool fail(const QString &problem) {
        m_problem = problem;
        return false;
    }

    // Checks no bounds; the caller must have done so. At most eight bytes fit the result, so
    // sixteen-byte integers are read in two halves.
    quint64 bigEndian(quint64 at, int length) const {
        quint64 value = 0;
        for (int i = 0; i < length; ++i) value = (value << 8) | m_data[at + quint64(i)];
        return value;
    }

    QString readTrailer() {
        // Header, one object byte and trailer are the least to expect, 41 bytes. Below that, the
        // subtraction that finds the trailer could wrap.
        if (m_size < quint64(kMagicSize + 1 + kTrailerSize))
            return QStringLiteral("the data is truncated");
        const quint64 trailer = m_size - kTrailerSize;
        m_offsetSize = m_data[trailer + 6];
        m_refSize = m_data[trailer + 7];
        m_objectCount = bigEndian(trailer + 8, 8);
        m_top = bigEndian(trailer + 16, 8);
        m_tableOffset = bigEndian(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8) {
            return QStringLiteral("the trailer gives impossible sizes");
        }
        if (m_objectCount == 0 || m_top >= m_objectCount) {
            return QStringLiteral("the trailer names no root object");
        }
        // Must come before run() sizes its vectors, or a few bytes of trailer could ask for an
        // enormous allocation.
        if (m_objectCount > quint64(PropertyList::maxNodeCount)) {
            return QStringLiteral("more than %1 objects").arg(PropertyList::maxNodeCount);
        }
        // Leaves room for at least one object byte after the header. Dividing the space by the
        // width, rather than multiplying the count, cannot overflow. In the 42-byte example the
        // trailer is at 10 and the table at 9, which leaves room for one offset of one byte.
        if (m_tableOffset <= quint64(kMagicSize) || m_tableOffset > trailer ||
            m_objectCount > (trailer - m_tableOffset) / quint64(m_offsetSize)) {
            return QStringLiteral("the offset table lies outside the data");
        }
        return {};
    }

    // Objects lie between the header and the offset table.
    bool fits(quint64 start, quint64 length) const {
        // Subtracts instead of adding the length to the start, because that sum could wrap around
        // for huge lengths and pass.
        return start <= m_tableOffset && length <= m_tableOffset - start;
    }

    QString truncated(quint64 at) const {
        return QStringLiteral("object at %1 is truncated").arg(at);
    }

    // The element count of data, texts, arrays and dictionaries, and where the elements start.
    bool countOf(quint64 at, quint64 &count, quint64 &start) {
        // The reverse of marker(): A3 gives 3 at once, AF 11 01 2C gives 300. It checks that the
        // length itself can be read; whether the elements fit is for the caller to check.
        const int low = m_data[at] & 0xF;
        if (low != 0xF) {
            count = quint64(low);
            start = at + 1;
            return true;
        }
        if (!fits(at + 1, 1)) return fail(truncated(at));
        const uchar marker = m_data[at + 1];
        const int power = marker & 0xF;
        if ((marker >> 4) != 0x1 || power > 3) {
            return fail(QStringLiteral("object at %1 has a malformed length").arg(at));
        }
        const int length = 1 << power;
        if (!fits(at + 2, quint64(length))) return fail(truncated(at));
        count = bigEndian(at + 2, length);
        start = at + 2 + quint64(length);
        return true;
    }

    // Parses an object at most once and keeps its value in m_values. The index must be below
    // m_objectCount, which readTrailer() checks for the root and readChild() for the rest.
    bool read(quint64 index, int depth) {
        if (m_state[index] == done) return true;
        // Meeting an object that is still open means the path from the root has come back to it;
        // following it would never end.
        if (m_state[index] == open)
            return fail(QStringLiteral("object %1 contains itself").arg(index));
        if (depth > PropertyList::maxDepth) {
            return fail(QStringLiteral("nested deeper than %1 levels").arg(PropertyList::maxDepth));
        }
        const quint64 at = bigEndian(m_tableOffset + index * quint64(m_offsetSize), m_offsetSize);
        if (at < quint64(kMagicSize) || at >= m_tableOffset) {
            return fail(QStringLiteral("object %1 lies outside the data").arg(index));
        }
        // Marked open before its content is read, or a cycle would go unnoticed. The count starts
        // at 1 for the object itself, and readChild() adds the children's.
        m_state[index] = open;
        m_nodes[index] = 1;
        if (!readObject(index, at, depth)) return false;
        m_state[index] = done;
        if (m_nodes[index] > quint64(PropertyList::maxNodeCount)) {
            return fail(QStringLiteral("more than %1 values").arg(PropertyList::maxNodeCount));
        }
        if (m_bytes[index] > quint64(PropertyList::maxDataSize)) {
            return fail(QStringLiteral("more than %1 bytes in all").arg(PropertyList::maxDataSize));
        }
        return true;
    }

    // The high half of the marker names the kind and the low half a size or detail. A case that
    // breaks out ends at the message about an unsupported marker.
    bool readObject(quint64 index, quint64 at, int depth) {
        const uchar marker = m_data[at];
        const int low = marker & 0xF;
        QVariant &value = m_values[index];
        switch (marker >> 4) {
            case 0x0:
                if (low != 0x8 && low != 0x9) break;
                value = low == 0x9;
                return true;
            case 0x1:
                return readInteger(at, low, value);
            case 0x2:
                return readReal(at, low, value);
            case 0x3:
                if (low != 3) break;
                return readDate(at, value);
            case 0x4:
            case 0x5:
            case 0x6:
                return readBytes(index, at, value);
            case 0x8: {
                if (low > 7) break;
                // The low half is the length less one, so any length from one to eight bytes is
                // read, though the value must still fit in 32 bits.
                if (!fits(at + 1, quint64(low) + 1)) return fail(truncated(at));
                const quint64 uid = bigEndian(at + 1, low + 1);
                if (uid > kMaxUid)
                    return fail(QStringLiteral("object at %1 is a UID beyond 32 bits").arg(at));
                value = QVariant::fromValue(PropertyListUid{uid});
                return true;
            }
            case 0xA:
                return readArray(index, at, depth);
            case 0xD:
                return readDictionary(index, at, depth);
            default:
                break;
        }
        return fail(QStringLiteral("object at %1 has the unsupported marker 0x%2")
                        .arg(at)
                        .arg(marker, 2, 16, QLatin1Char('0')));
    }

    // One, two and four bytes are unsigned, eight bytes signed, and sixteen bytes only widen
    // a value that fits in 64 bits.
    bool readInteger(quint64 at, int low, QVariant &value) {
        // The low half is the exponent of the length, and 4, for sixteen bytes, is the largest
        // accepted.
        if (low > 4) return fail(QStringLiteral("object at %1 is a malformed integer").arg(at));
        const quint64 length = quint64(1) << low;
        if (!fits(at + 1, length)) return fail(truncated(at));
        if (length < 16) {
            // bigEndian() fills up with zeros, so the cast gives a negative number for eight bytes
            // alone: four bytes FF are 4294967295, eight are -1.
            value = qlonglong(static_cast<qint64>(bigEndian(at + 1, int(length))));
            return true;
        }
        const quint64 high = bigEndian(at + 1, 8);
        const quint64 bits = bigEndian(at + 9, 8);
        // The upper half must merely repeat the sign bit of the lower one. An upper half of zero
        // with the lower half's top bit set would be 2^63, which a signed 64-bit number cannot
        // hold.
        if (high != ((bits >> 63) != 0 ? ~quint64(0) : 0)) {
            return fail(QStringLiteral("object at %1 is an integer beyond 64 bits").arg(at));
        }
        value = qlonglong(static_cast<qint64>(bits));
        return true;
    }

    // Four-byte numbers are widened to double, which loses nothing, so one type comes out for both
    // widths.
    bool readReal(quint64 at, int low, QVariant &value) {
        if (low != 2 && low != 3)
            return fail(QStringLiteral("object at %1 is a malformed real").arg(at));
        if (!fits(at + 1, quint64(1) << low)) return fail(truncated(at));
        if (low == 2) {
            const quint32 bits = quint32(bigEndian(at + 1, 4));
            float number = 0;
            std::memcpy(&number, &bits, sizeof number);
            value = double(number);
        } else {
            value = doubleAt(at + 1);
        }
        return true;
    }

    double doubleAt(quint64 at) const {
        const quint64 bits = bigEndian(at, 8);
        double number = 0;
        std::memcpy(&number, &bits, sizeof number);
        return number;
    }

    bool readDate(quint64 at, QVariant &value) {
        if (!fits(at + 1, 8)) return fail(truncated(at));
        const double seconds = doubleAt(at + 1);
        if (!dateSecondsFit(seconds)) {
            return fail(
                QStringLiteral("object at %1 is a date outside the years 1933 to 2068").arg(at));
        }
        // Most fractions such as 0.001 have no exact binary form, so the product can land just
        // beside a whole millisecond; rounding restores it, where cutting off could lose one. -0.5
        // seconds gives -500.
        value = referenceDate().addMSecs(qRound64(seconds * 1000.0));
        return true;
    }

    // Serves data and both text forms, which differ in the bytes per unit and in what is built
    // from them.
    bool readBytes(quint64 index, quint64 at, QVariant &value) {
        const int type = m_data[at] >> 4;
        quint64 count = 0;
        quint64 start = 0;
        if (!countOf(at, count, start)) return false;
        const quint64 unit = type == 0x6 ? 2 : 1;
        // The count comes from the data and may be huge, so it is held against the space left
        // before anything is allocated. After this check it also fits qsizetype.
        if (start > m_tableOffset || count > (m_tableOffset - start) / unit)
            return fail(truncated(at));
        const char *bytes = reinterpret_cast<const char *>(m_data + start);
        m_bytes[index] = count * unit;
        if (type == 0x4) {
            value = QByteArray(bytes, qsizetype(count));
            return true;
        }
        QString text(qsizetype(count), Qt::Uninitialized);
        char16_t *units = reinterpret_cast<char16_t *>(text.data());
        bool zero = false;
        for (quint64 i = 0; i < count; ++i) {
            // The two-byte form is put together by hand, so neither alignment nor the machine's
            // byte order matters. In the one-byte form, bytes above 7F become U+0080 to U+00FF.
            units[i] = type == 0x6
                           ? char16_t((m_data[start + 2 * i] << 8) | m_data[start + 2 * i + 1])
                           : char16_t(m_data[start + i]);
            zero = zero || units[i] == 0;
        }
        // libplist handles texts as NUL-terminated, so other tools could not read such a
        // text faithfully.
        if (zero) return fail(QStringLiteral("object at %1 is a text that holds U+0000").arg(at));
        value = repairedText(text);
        return true;
    }

    // Reads one referenced child and adds the tree it stands for to its parent's.
    bool readChild(quint64 parent, quint64 refAt, int depth, QVariant &child, bool key = false) {
        const quint64 index = bigEndian(refAt, m_refSize);
        if (index >= m_objectCount) {
            return fail(
                QStringLiteral("a reference to object %1, which does not exist").arg(index));
        }
        if (!read(index, depth + 1)) return false;
        // Tested after read(), since the type is known only then; the map built in
        // readDictionary() needs text keys.
        if (key && m_values[index].typeId() != QMetaType::QString) {
            return fail(QStringLiteral("a dictionary key that is no text"));
        }
        // An object's total counts again at each reference to it. Six arrays that each name the
        // next ten times, the last one naming a number, are seven objects but stand for 1111111
        // values, and it is this larger figure that is limited.
        m_nodes[parent] += m_nodes[index];
        m_bytes[parent] += m_bytes[index];
        // Checked after each child rather than at the end, which stops early and keeps the sums
        // far from overflowing.
        if (m_nodes[parent] > quint64(PropertyList::maxNodeCount)) {
            return fail(QStringLiteral("more than %1 values").arg(PropertyList::maxNodeCount));
        }
        if (m_bytes[parent] > quint64(PropertyList::maxDataSize)) {
            return fail(QStringLiteral("more than %1 bytes in all").arg(PropertyList::maxDataSize));
        }
        child = m_values[index];
        return true;
    }

    bool readArray(quint64 index, quint64 at, int depth) {
        quint64 count = 0;
        quint64 start = 0;
        if (!countOf(at, count, start)) return false;
        // A reference takes at least one byte, so a count that passes is no larger than the data,
        // which bounds the reservation below.
        if (start > m_tableOffset || count > (m_tableOffset - start) / quint64(m_refSize)) {
            return fail(truncated(at));
        }
        QVariantList items;
        items.reserve(qsizetype(count));
        for (quint64 i = 0; i < count; ++i) {
            QVariant item;
            if (!readChild(index, start + i * quint64(m_refSize), depth, item)) return false;
            items.append(item);
        }
        m_values[index] = items;
        return true;
    }

    bool readDictionary(quint64 index, quint64 at, int depth) {
        quint64 count = 0;
        quint64 start = 0;
        if (!countOf(at, count, start)) return false;
        // Each entry has two references, one for the key and one for the value.
        if (start > m_tableOffset || count > (m_tableOffset - start) / (2 * quint64(m_refSize))) {
            return fail(truncated(at));
        }
        QVariantMap entries;
        // The value references start after the last key reference. With two entries, one-byte
        // references and a start of 10, the keys are at 10 and 11 and the values at 12 and 13.
        const quint64 values = start + count * quint64(m_refSize);
        for (quint64 i = 0; i < count; ++i) {
            QVariant key;
            QVariant item;
            if (!readChild(index, start + i * quint64(m_refSize), depth, key, true)) return false;
            if (!readChild(index, values + i * quint64(m_refSize), depth, item)) return false;
            // When a key occurs twice, the later entry replaces the earlier one.
            entries.insert(key.toString(), item);
        }
        m_values[index] = entries;
        return true;
    }
};

PropertyListDecoded decodeError(const QString &problem) {
    return {{}, QStringLiteral("The data is not a readable property list: %1.").arg(problem)};
}

// --- keyed archives of NSValue ------------------------------------------------------------

constexpr qlonglong kSpecialPoint = 1;
// Tells a size from a point: archiveValue() stores the number as "NS.special" and unarchiveValue()
// refuses any other, so one never reads back as the other.
constexpr qlonglong kSpecialSize = 2;
const QString kPointKey = QStringLiteral("NS.pointval");
const QString kSizeKey = QStringLiteral("NS.sizeval");

// The text form of a pair of numbers: "{12, 34}", each with up to 15 significant digits.
QString pairText(double first, double second) {
    // QString::number() writes a decimal point whatever the locale, so the comma can only be the
    // separator. Very large numbers come out like "1e+20", which parsePair() reads too.
    return QStringLiteral("{%1, %2}")
        .arg(QString::number(first, 'g', 15), QString::number(second, 'g', 15));
}

// Spaces around the braces and numbers are ignored, so "{12,34}" and " { 12 , 34 } " give the same
// pair, while "{1, 2, 3}" gives none.
std::optional<std::pair<double, double>> parsePair(const QString &text) {
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith('{') || !trimmed.endsWith('}')) return std::nullopt;
    const QStringList parts = trimmed.mid(1, trimmed.size() - 2).split(',');
    if (parts.size() != 2) return std::nullopt;
    bool firstOk = false;
    bool secondOk = false;
    const double first = parts[0].trimmed().toDouble(&firstOk);
    const double second = parts[1].trimmed().toDouble(&secondOk);
    if (!firstOk || !secondOk || !std::isfinite(first) || !std::isfinite(second))
        return std::nullopt;
    return std::make_pair(first, second);
}

// Objects refer to one another by their position in "$objects": 0 is "$null", 1 the value, 2 its
// class. The UIDs here are those positions, so changing the list's order means changing them too.
QByteArray archiveValue(qlonglong special, const QString &key, const QString &text) {
    const QVariantMap value{{QStringLiteral("$class"), QVariant::fromValue(PropertyListUid{2})},
                            {QStringLiteral("NS.special"), special},
                            {key, text}};
    const QVariantMap valueClass{
        {QStringLiteral("$classname"), QStringLiteral("NSValue")},
        {QStringLiteral("$classes"),
         QVariantList{QStringLiteral("NSValue"), QStringLiteral("NSObject")}}};
    const QVariantMap archive{
        {QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
        {QStringLiteral("$version"), qlonglong(100000)},
        {QStringLiteral("$top"),
         QVariantMap{{QStringLiteral("root"), QVariant::fromValue(PropertyListUid{1})}}},
        {QStringLiteral("$objects"), QVariantList{QStringLiteral("$null"), value, valueClass}}};
    return PropertyList::encode(archive).data;
}

// A reference is a UID in the binary form; its XML form, {"CF$UID": n}, survives a
// conversion back to binary as a dictionary.
std::optional<quint64> uidOf(const QVariant &value) {
    if (value.typeId() == qMetaTypeId<PropertyListUid>())
        return value.value<PropertyListUid>().value;
    if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap map = value.toMap();
    const QVariant number = map.value(QStringLiteral("CF$UID"));
    // Asks for exactly one entry with a whole number of zero or more, so an ordinary dictionary is
    // not taken for a reference. {"CF$UID": 1} gives 1. LongLong is the type the reader answers
    // for integers.
    if (map.size() != 1 || number.typeId() != QMetaType::LongLong || number.toLongLong() < 0) {
        return std::nullopt;
    }
    return quint64(number.toLongLong());
}

std::optional<QVariantMap> archivedObject(const QVariantList &objects, const QVariant &reference) {
    const std::optional<quint64> index = uidOf(reference);
    // The index comes from the data, so it is checked before the lookup. A reference to "$null"
    // fails further down, as that is a text and not a dictionary.
    if (!index || *index >= quint64(objects.size())) return std::nullopt;
    const QVariant &object = objects[qsizetype(*index)];
    if (object.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return object.toMap();
}

// Follows the archive from "$top" to the value and from there to its class, and answers nothing at
// the first thing that does not match. The order of "$objects" may differ from the one
// archiveValue() writes, since the references are followed.
std::optional<std::pair<double, double>> unarchiveValue(const QByteArray &data, qlonglong special,
                                                        const QString &key) {
    const PropertyListDecoded decoded = PropertyList::decode(data);
    if (!decoded.ok() || decoded.value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap archive = decoded.value.toMap();
    if (archive.value(QStringLiteral("$archiver")).toString() != QLatin1String("NSKeyedArchiver")) {
        return std::nullopt;
    }
    const QVariant objectsValue = archive.value(QStringLiteral("$objects"));
    if (objectsValue.typeId() != QMetaType::QVariantList) return std::nullopt;
    const QVariantList objects = objectsValue.toList();
    // If "$top" is missing or no dictionary, this map is empty; the lookup of "root" then gives an
    // invalid value, which archivedObject() refuses.
    const QVariantMap top = archive.value(QStringLiteral("$top")).toMap();

    const std::optional<QVariantMap> value =
        archivedObject(objects, top.value(QStringLiteral("root")));
    if (!value) return std::nullopt;
    const std::optional<QVariantMap> valueClass =
        archivedObject(objects, value->value(QStringLiteral("$class")));
    if (!valueClass ||
        valueClass->value(QStringLiteral("$classname")).toString() != QLatin1String("NSValue")) {
        return std::nullopt;
    }
    const QVariant kind = value->value(QStringLiteral("NS.special"));
    if (kind.typeId() != QMetaType::LongLong || kind.toLongLong() != special) return std::nullopt;
    const QVariant text = value->value(key);
    if (text.typeId() != QMetaType::QString) return std::nullopt;
    return parsePair(text.toString());
}

}  // namespace

PropertyListDecoded PropertyList::canonical(const QVariant &value) {
    Canonicalizer canonicalizer;
    QVariant result = canonicalizer.run(value, 1, {});
    // The error decides, not the value, since a failed run also returns a value, an invalid one.
    if (!canonicalizer.error.isEmpty()) {
        return {{},
                QStringLiteral("The value cannot be stored in a property list: %1.")
                    .arg(canonicalizer.error)};
    }
    return {result, {}};
}

// The writer sees only the canonical copy. On failure the data is empty and the error says where
// the problem lies.
PropertyListEncoded PropertyList::encode(const QVariant &value) {
    const PropertyListDecoded checked = canonical(value);
    if (!checked.ok()) return {{}, checked.error};
    return {BinaryWriter().run(checked.value), {}};
}

PropertyListDecoded PropertyList::decode(const QByteArray &data) {
    if (data.isEmpty()) return decodeError(QStringLiteral("the data is empty"));
    // The size limit comes before any parsing, so what the reader allocates for bytes and lists
    // stays bounded as well.
    if (data.size() > maxDataSize) {
        return decodeError(QStringLiteral("%1 bytes is more than the %2 bytes allowed")
                               .arg(data.size())
                               .arg(maxDataSize));
    }
    if (!data.startsWith(QByteArrayView(kMagic, kMagicSize))) {
        return decodeError(QStringLiteral("it is not in the binary property-list format"));
    }
    QVariant value;
    // The temporary reader points into `data`, which lives through the call, and the values it
    // builds hold their own copies of the bytes.
    if (QString problem = BinaryReader(data).run(value); !problem.isEmpty())
        return decodeError(problem);
    return {value, {}};
}

QByteArray PropertyList::archivePoint(const QPointF &point) {
    return archiveValue(kSpecialPoint, kPointKey, pairText(point.x(), point.y()));
}

QByteArray PropertyList::archiveSize(const QSizeF &size) {
    return archiveValue(kSpecialSize, kSizeKey, pairText(size.width(), size.height()));
}

std::optional<QPointF> PropertyList::unarchivePoint(const QByteArray &data) {
    const auto pair = unarchiveValue(data, kSpecialPoint, kPointKey);
    if (!pair) return std::nullopt;
    return QPointF(pair->first, pair->second);
}

// The pair is width then height, in the order archiveSize() writes it. An archived point is
// refused because its "NS.special" differs.
std::optional<QSizeF> PropertyList::unarchiveSize(const QByteArray &data) {
    const auto pair = unarchiveValue(data, kSpecialSize, kSizeKey);
    if (!pair) return std::nullopt;
    return QSizeF(pair->first, pair->second);
}
