#pragma once

#include "api/model/JsonDecodeError.h"

#include <QString>
#include <optional>

// Why a service record could not be decoded: the kind of failure, where in the document it
// happened ("location.language", "[3].configurations[0].port"; empty at the top) and a text
// for the logs. Record decoders throw it inside the data model; everything the model offers
// to callers (JsonDecoder, ApiItem) hands it over as a value instead.
class DecodingError {
public:
    enum class Kind {
        typeMismatch,   // a value of another JSON kind than the record needs
        valueNotFound,  // a required value is null
        keyNotFound,    // a required key is missing
        dataCorrupted,  // not JSON, or a number that does not fit
        custom,         // a record's own rule failed (see jsonDecodeError())
    };

    DecodingError(Kind kind, QString codingPath, QString debugDescription, QString typeName = {});
    explicit DecodingError(JsonDecodeError error, QString codingPath = {});

    Kind kind() const { return m_kind; }
    const QString &codingPath() const { return m_codingPath; }
    const QString &debugDescription() const { return m_debugDescription; }
    // The type that was expected (typeMismatch, valueNotFound), when one was named.
    const QString &typeName() const { return m_typeName; }
    std::optional<JsonDecodeError> jsonDecodeError() const { return m_jsonDecodeError; }

    // One line for the logs. For a JsonDecodeError it is that error's own description.
    QString description() const;

    bool operator==(const DecodingError &other) const = default;

private:
    Kind m_kind;
    QString m_codingPath;
    QString m_debugDescription;
    QString m_typeName;
    std::optional<JsonDecodeError> m_jsonDecodeError;
};
