#pragma once

#include <QString>
#include <QUuid>
#include <optional>

// The textual form of a UUID that the service and the stored settings use: 36 characters,
// upper-case hexadecimal, no braces.
QString uuidText(const QUuid &uuid);
// Accepts the textual form in either case, with or without braces.
std::optional<QUuid> uuidFromText(const QString &text);
