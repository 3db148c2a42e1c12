#pragma once

#include <QMetaEnum>
#include <QString>

// The enumerator's name as the code spells it, for logs and for texts stored by name. The enum
// is declared with Q_ENUM or Q_ENUM_NS, so the names come from the meta-object and can't drift
// from the enum as a hand-written switch could.
template <typename Enum>
QString enumName(Enum value) {
    return QString::fromLatin1(QMetaEnum::fromType<Enum>().valueToKey(static_cast<int>(value)));
}
