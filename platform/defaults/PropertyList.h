#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <optional>

// A reference into the object table of a keyed archive.
struct PropertyListUid {
    quint64 value = 0;
    bool operator==(const PropertyListUid &other) const = default;
};
Q_DECLARE_METATYPE(PropertyListUid)

struct PropertyListEncoded {
    QByteArray data;
    QString error;  // empty on success
    bool ok() const { return error.isEmpty(); }
};

struct PropertyListDecoded {
    QVariant value;
    QString error;  // empty on success
    bool ok() const { return error.isEmpty(); }
};

// Binary property lists (the "bplist00" format) with QVariant as the value model:
//
//   property list   QVariant written            QVariant read
//   boolean         bool                        bool
//   integer         any integer type (64 bit)   qlonglong
//   real            double, float               double
//   string          QString                     QString
//   data            QByteArray                  QByteArray
//   date            QDateTime                   QDateTime (UTC, millisecond precision)
//   array           QVariantList, QStringList   QVariantList
//   dictionary      QVariantMap, QVariantHash   QVariantMap
//   UID             PropertyListUid             PropertyListUid
//
// Anything else (an invalid QVariant included) cannot be stored and is an encoding error
// that names where in the value it sits. Dates are limited to the seconds since 2001 that
// fit in 32 bits (1933 to 2068), UIDs to 32 bits, and texts may not hold U+0000: libplist,
// which other tools read the file with, keeps none of these faithfully. Decoding holds to the same
// limits, so whatever it answers can be encoded again.
//
// Decoding reads only the binary format and checks every length and reference against the
// data, so malformed, truncated, cyclic, overly deep or overly large input is an error,
// never a crash or a runaway allocation. An object that several others refer to is read
// once and shared.
class PropertyList final {
public:
    PropertyList() = delete;

    static constexpr qsizetype maxDataSize = 64 * 1024 * 1024;
    static constexpr int maxDepth = 512;
    // Counted as the tree that decoding builds, so an object referred to twice counts twice.
    static constexpr qint64 maxNodeCount = 1 << 20;

    static PropertyListEncoded encode(const QVariant &value);
    static PropertyListDecoded decode(const QByteArray &data);
    // The value as decoding its encoded form would answer it, or the error that encoding
    // would give; nothing is encoded.
    static PropertyListDecoded canonical(const QVariant &value);

    // The keyed archive of an NSValue holding a point or a size, as the stored window frame
    // keeps them. Reading answers nothing for data that is no such archive.
    static QByteArray archivePoint(const QPointF &point);
    static QByteArray archiveSize(const QSizeF &size);
    static std::optional<QPointF> unarchivePoint(const QByteArray &data);
    static std::optional<QSizeF> unarchiveSize(const QByteArray &data);
};
