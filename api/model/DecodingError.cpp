/*
 * Turns decoding failures into a single log line. An error is built either from a kind with its
 * details or from a JsonDecodeError, and the stored JsonDecodeError decides which form
 * description() takes.
 */
#include "api/model/DecodingError.h"

namespace {

QString kindName(DecodingError::Kind kind) {
    switch (kind) {
        case DecodingError::Kind::typeMismatch:
            return QStringLiteral("typeMismatch");
        case DecodingError::Kind::valueNotFound:
            return QStringLiteral("valueNotFound");
        case DecodingError::Kind::keyNotFound:
            return QStringLiteral("keyNotFound");
        case DecodingError::Kind::dataCorrupted:
            return QStringLiteral("dataCorrupted");
        case DecodingError::Kind::custom:
            return QStringLiteral("custom");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

}  // namespace

DecodingError::DecodingError(Kind kind, QString codingPath, QString debugDescription,
                             QString typeName)
    : m_kind(kind),
      m_codingPath(std::move(codingPath)),
      m_debugDescription(std::move(debugDescription)),
      m_typeName(std::move(typeName)) {}

// The free function needs the leading ::, because the member of the same name hides it.
DecodingError::DecodingError(JsonDecodeError error, QString codingPath)
    : m_kind(Kind::custom),
      m_codingPath(std::move(codingPath)),
      m_debugDescription(::description(error)),
      m_jsonDecodeError(error) {}

QString DecodingError::description() const {
    // The coding path is left out in this form; callers needing it must ask codingPath().
    if (m_jsonDecodeError) return ::description(*m_jsonDecodeError);
    QString text = kindName(m_kind);
    // Type and path appear only when set: "typeMismatch(Int) at location.id: text", or just
    // "dataCorrupted: text".
    if (!m_typeName.isEmpty()) text += '(' + m_typeName + ')';
    if (!m_codingPath.isEmpty()) text += QStringLiteral(" at ") + m_codingPath;
    return text + QStringLiteral(": ") + m_debugDescription;
}
