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
    QFile file(qEnvironmentVariable("QUORLIN_SOURCE_DIR") + "/tests/api/model/fixtures/" + name);
    if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << "missing fixture " << name.toStdString();
    return file.readAll();
}
