#pragma once

#include <QByteArray>

// JSON texts just past the limits every reply from outside is held to: a member nested one
// level deeper than 64, or a member holding a million values. Each is otherwise what `object`
// (a non-empty JSON object's text) says, so that a reader without the limits takes it.
namespace OutsizedJson {

inline QByteArray withMember(const QByteArray &object, const QByteArray &value) {
    const qsizetype end = object.lastIndexOf('}');
    return object.left(end) + R"(, "outsized": )" + value + object.mid(end);
}

inline QByteArray nestedPastTheLimit(const QByteArray &object) {
    return withMember(object, QByteArray(65, '[') + QByteArray(65, ']'));
}

inline QByteArray withTooManyValues(const QByteArray &object) {
    QByteArray values;
    values.reserve(2'000'010);
    values += '[';
    for (int i = 0; i < 1'000'000; ++i) values += "0,";
    values += "0]";
    return withMember(object, values);
}

}  // namespace OutsizedJson
