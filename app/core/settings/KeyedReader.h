#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

// Reads the keyed form of a stored record (a property list's dictionary, as QVariant) by
// strict rules: a present value of the wrong kind, or a missing required one, makes the read
// fail, and the first failure is kept as the reason. Integers are whole numbers only; a real
// also accepts a whole number; a flag accepts only true or false.
class KeyedReader final {
public:
    KeyedReader(const QVariant &form, QString recordName);

    bool ok() const { return m_error.isEmpty(); }
    // Why the record could not be read, e.g. "UILocation: \"kind\" 7 is out of range".
    const QString &error() const { return m_error; }
    void fail(const QString &reason);
    void fail(const QString &key, const QString &reason);

    bool contains(const QString &key) const { return m_map.contains(key); }
    QVariant value(const QString &key) const { return m_map.value(key); }

    std::optional<qint64> optionalInteger(const QString &key);
    std::optional<double> optionalReal(const QString &key);
    std::optional<bool> optionalFlag(const QString &key);
    std::optional<QString> optionalText(const QString &key);
    std::optional<QByteArray> optionalData(const QString &key);

    qint64 requiredInteger(const QString &key);
    bool requiredFlag(const QString &key);
    QString requiredText(const QString &key);
    QByteArray requiredData(const QString &key);
    QVariantList requiredList(const QString &key);

    // An integer raw value of an enum; `make` gives none for values outside the enum.
    template <class E, class Make>
    std::optional<E> optionalEnum(const QString &key, Make make) {
        const std::optional<qint64> raw = optionalInteger(key);
        if (!raw) return std::nullopt;
        std::optional<E> value = make(*raw);
        if (!value) fail(key, QStringLiteral("%1 is out of range").arg(*raw));
        return value;
    }

    template <class E, class Make>
    std::optional<E> requiredEnum(const QString &key, Make make) {
        if (!require(key)) return std::nullopt;
        return optionalEnum<E>(key, make);
    }

    static bool isInteger(const QVariant &value);
    static bool isReal(const QVariant &value);

private:
    bool require(const QString &key);

    QVariantMap m_map;
    QString m_recordName;
    QString m_error;
};
