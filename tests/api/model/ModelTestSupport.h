#pragma once

#include "api/model/JsonDecoder.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QFile>
#include <QString>

// Decodes one record of type T from a JSON text with a plain decoder.
template <class T>
DecodeResult<Decoded<T>> decodeJson(const char *json) {
    return JsonDecoder().decode<T>(QByteArray(json));
}

template <class T>
DecodeResult<std::vector<Decoded<T>>> decodeJsonArray(const char *json) {
    return JsonDecoder().decodeArray<T>(QByteArray(json));
}

// A fixture file of tests/api/model/fixtures.
inline QByteArray fixture(const QString &name) {
    QFile file(QStringLiteral(MODEL_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << "missing fixture " << name.toStdString();
    return file.readAll();
}

// A fixture document with one change: the value at a JSON pointer replaced, or removed when
// no value is given.
inline nlohmann::json changed(const nlohmann::json &document, const std::string &pointer,
                              const std::optional<nlohmann::json> &value) {
    nlohmann::json copy = document;
    const nlohmann::json::json_pointer at(pointer);
    if (value) {
        copy[at] = *value;
    } else {
        copy[at.parent_pointer()].erase(at.back());
    }
    return copy;
}
