/*
 * Reads typed values out of a map by exact type, without the conversions QVariant would otherwise
 * make. The optional readers return none for an absent key and record a failure for a present
 * value of the wrong kind. The required readers record absence as a failure too, then return a
 * neutral value such as 0 or an empty text. A caller can therefore read all its fields in a row
 * and check ok() once before using them.
 */
#include "app/core/settings/KeyedReader.h"

#include <QMetaType>

KeyedReader::KeyedReader(const QVariant &form, QString recordName)
    : m_recordName(std::move(recordName)) {
    // On failure the map stays empty, so later required reads fail as well, but this first reason
    // is the one kept.
    if (form.typeId() != QMetaType::QVariantMap) {
        fail(QStringLiteral("not a dictionary"));
        return;
    }
    m_map = form.toMap();
}

void KeyedReader::fail(const QString &reason) {
    // An empty m_error is what ok() takes for success; the record name in front keeps it non-empty
    // after a failure.
    if (m_error.isEmpty()) m_error = m_recordName + QStringLiteral(": ") + reason;
}

void KeyedReader::fail(const QString &key, const QString &reason) {
    fail(QStringLiteral("\"%1\" %2").arg(key, reason));
}

// A flag or a real is not an integer here, even when its value is whole, such as 2.0.
bool KeyedReader::isInteger(const QVariant &value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
    }
}

bool KeyedReader::isReal(const QVariant &value) {
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

std::optional<qint64> KeyedReader::optionalInteger(const QString &key) {
    if (!m_map.contains(key)) return std::nullopt;
    const QVariant value = m_map.value(key);
    // Tested before the conversion to a signed value: 9223372036854775807 passes, while
    // 9223372036854775808 is refused.
    if (value.typeId() == QMetaType::ULongLong && value.toULongLong() > quint64(INT64_MAX)) {
        fail(key, QStringLiteral("does not fit an integer"));
        return std::nullopt;
    }
    if (!isInteger(value)) {
        fail(key, QStringLiteral("is not an integer"));
        return std::nullopt;
    }
    return value.toLongLong();
}

std::optional<double> KeyedReader::optionalReal(const QString &key) {
    if (!m_map.contains(key)) return std::nullopt;
    const QVariant value = m_map.value(key);
    // Whole numbers are accepted too, so a stored 3 reads as 3.0.
    if (!isReal(value) && !isInteger(value)) {
        fail(key, QStringLiteral("is not a number"));
        return std::nullopt;
    }
    return value.toDouble();
}

std::optional<bool> KeyedReader::optionalFlag(const QString &key) {
    if (!m_map.contains(key)) return std::nullopt;
    const QVariant value = m_map.value(key);
    // The integers 0 and 1 are refused; no number stands for a flag.
    if (value.typeId() != QMetaType::Bool) {
        fail(key, QStringLiteral("is not a flag"));
        return std::nullopt;
    }
    return value.toBool();
}

std::optional<QString> KeyedReader::optionalText(const QString &key) {
    if (!m_map.contains(key)) return std::nullopt;
    const QVariant value = m_map.value(key);
    if (value.typeId() != QMetaType::QString) {
        fail(key, QStringLiteral("is not a text"));
        return std::nullopt;
    }
    return value.toString();
}

std::optional<QByteArray> KeyedReader::optionalData(const QString &key) {
    if (!m_map.contains(key)) return std::nullopt;
    const QVariant value = m_map.value(key);
    if (value.typeId() != QMetaType::QByteArray) {
        fail(key, QStringLiteral("is not data"));
        return std::nullopt;
    }
    return value.toByteArray();
}

// Records absence only; the kind of a present value is left to the reader called next.
bool KeyedReader::require(const QString &key) {
    if (m_map.contains(key)) return true;
    fail(key, QStringLiteral("is missing"));
    return false;
}

qint64 KeyedReader::requiredInteger(const QString &key) {
    // The 0 also comes back after a failure, so only ok() tells it from a stored 0.
    return require(key) ? optionalInteger(key).value_or(0) : 0;
}

bool KeyedReader::requiredFlag(const QString &key) {
    return require(key) ? optionalFlag(key).value_or(false) : false;
}

QString KeyedReader::requiredText(const QString &key) {
    return require(key) ? optionalText(key).value_or(QString()) : QString();
}

QByteArray KeyedReader::requiredData(const QString &key) {
    return require(key) ? optionalData(key).value_or(QByteArray()) : QByteArray();
}

QVariantList KeyedReader::requiredList(const QString &key) {
    if (!require(key)) return {};
    const QVariant value = m_map.value(key);
    // A QStringList has a type of its own in QVariant and is refused as well.
    if (value.typeId() != QMetaType::QVariantList) {
        fail(key, QStringLiteral("is not a list"));
        return {};
    }
    return value.toList();
}
