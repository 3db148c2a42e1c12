/*
 * Converts UUIDs to and from text, treating a null parse result as no UUID.
 */
#include "platform/runtime/Uuid.h"

QString uuidText(const QUuid &uuid) {
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(const QString &text) {
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull()) return std::nullopt;
    return uuid;
}
