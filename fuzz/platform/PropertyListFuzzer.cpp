// Decoding arbitrary bytes answers a value or an error, and a value reads back the same
// after encoding it again.
#include "platform/defaults/PropertyList.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// QVariant equality, except that not-a-number equals itself.
bool same(const QVariant &a, const QVariant &b) {
    // QVariant can call numbers of different types equal, such as a whole 1 and a real 1.0, so a
    // value that comes back in another type has to fail here.
    if (a.typeId() != b.typeId()) return false;
    if (a.typeId() == QMetaType::Double) {
        return (std::isnan(a.toDouble()) && std::isnan(b.toDouble())) || a == b;
    }
    // Lists and maps are walked item by item: comparing whole containers would find a nested
    // not-a-number unequal to itself.
    if (a.typeId() == QMetaType::QVariantList) {
        const QVariantList left = a.toList();
        const QVariantList right = b.toList();
        if (left.size() != right.size()) return false;
        for (qsizetype i = 0; i < left.size(); ++i) {
            if (!same(left[i], right[i])) return false;
        }
        return true;
    }
    if (a.typeId() == QMetaType::QVariantMap) {
        const QVariantMap left = a.toMap();
        const QVariantMap right = b.toMap();
        // With the same keys on both sides, value() below can't fall back to its invalid default.
        if (left.keys() != right.keys()) return false;
        for (auto it = left.begin(); it != left.end(); ++it) {
            if (!same(it.value(), right.value(it.key()))) return false;
        }
        return true;
    }
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Borrows the fuzzer's bytes without a copy, so `input` must not outlive this call.
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    PropertyList::unarchivePoint(input);
    const PropertyListDecoded decoded = PropertyList::decode(input);
    if (!decoded.ok()) return 0;
    const PropertyListEncoded encoded = PropertyList::encode(decoded.value);
    // What the decoder accepts the encoder must accept too, so a refusal is a failure.
    if (!encoded.ok()) std::abort();
    const PropertyListDecoded again = PropertyList::decode(encoded.data);
    if (!again.ok() || !same(again.value, decoded.value)) std::abort();
    return 0;
}
